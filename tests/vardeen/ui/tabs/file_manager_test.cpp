// The file-browser page against a loopback backend: which entries get cards, their start states,
// pictures, overlapping refreshes, downloads in every way a server answers, and deletion.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayoutItem>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"
#include "test_paths.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/sidebar.hpp"
#include "vardeen/ui/tabs/catalogue.hpp"
#include "vardeen/ui/tabs/factory.hpp"
#include "vardeen/ui/tabs/fetch_worker.hpp"
#include "vardeen/ui/tabs/file_manager.hpp"
#include "vardeen/ui/tabs/fitting_labels.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vardeen::ui::FileManagerTab;
using vardeen::ui::ItemCard;

// Holds handlers until opened (or the server stops).
class Gate {
  public:
    // Counts the caller as entered and as waiting, keeps the peak number waiting at once, then
    // blocks until open() is called or 30 seconds pass. Because of the timeout, a server handler
    // held here returns even if a test stops before opening the gate.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        ++entered_;
        // max_waiting_ is the highest number of handlers held at the same moment. The picture test
        // reads it to check how many fetches run side by side.
        max_waiting_ = std::max(max_waiting_, waiting_);
        changed_.notify_all();
        // The predicate re-checks open_ after every wake-up, so a notify_all sent only to report a
        // new arrival sends nobody through.
        changed_.wait_for(lock, 30s, [&] { return open_; });
        --waiting_;
    }
    // The gate never closes again once opened: every caller waiting now, and every later caller,
    // passes at once.
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int entered() const {
        const std::lock_guard lock(mutex_);
        return entered_;
    }
    int max_waiting() const {
        const std::lock_guard lock(mutex_);
        return max_waiting_;
    }

  private:
    // mutable so that the const getters entered() and max_waiting() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
    int entered_ = 0;
    int max_waiting_ = 0;
};

// The colour a widget's text is drawn in, as its looks leave it.
QString text_colour(QWidget& widget) {
    // Polishing applies the widget's style sheet to its palette first; read before that, the
    // palette would not yet show the colours the style sheet sets.
    widget.ensurePolished();
    return widget.palette().color(widget.foregroundRole()).name();
}

// HexArgb keeps the alpha, so translucent tints compare exactly. text_colour's plain name() gives
// only #rrggbb.
QString background_colour(QWidget& widget) {
    widget.ensurePolished();
    return widget.palette().color(widget.backgroundRole()).name(QColor::HexArgb);
}

// The download button's look: "present" (#55f060 text) or "ghost" (#9e854a), both on the gold
// tint; anything else is reported as it is.
std::string look_of(QPushButton& button) {
    const QString text = text_colour(button);
    // The expected tint is gold at alpha 20 out of 255. A button on any other background is
    // reported as "background #aarrggbb", so a failed comparison prints the colour that was found.
    if (background_colour(button) != QColor(245, 200, 66, 20).name(QColor::HexArgb)) {
        return "background " + background_colour(button).toStdString();
    }
    // For example, a button drawn in #55f060 on the gold tint yields "present", while one drawn in
    // #ffffff yields "#ffffff".
    return text == "#55f060" ? "present" : text == "#9e854a" ? "ghost" : text.toStdString();
}

// Returns the bytes of a solid red PNG of the given size, to be served as a card picture. For
// example, png(200, 100) is a wide picture that the picture test expects scaled to 36x18.
std::string png(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Fills the body with a repeating cycle of 23 letters: index 0 is 'a', index 22 is 'w', index 23
// is 'a' again. Because the cycle does not divide the body length, a truncated copy or one with a
// stretch missing differs from the original.
std::string body_of(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + i % 23);
    }
    return body;
}

// A double-click interval long enough for the test's own clicks, which come at once.
constexpr int kLongDoubleClickMs = 1500;

// Each test gets a sandbox, a loopback server and a handler for the page's index. Tests change
// what the index returns through serve(), index_status_, and the optional gate for the first
// request.
class FileManager : public testing::Test {
  protected:
    void SetUp() override {
        // The index handler below lives under this prefix, so the tab's catalogue requests for
        // "mods" reach it.
        box_.environment.api_base = server_.url("/vardeen");
        // The handler runs on a server thread. It copies catalogue_ under the lock so that serve()
        // can swap the catalogue from the test thread at any time.
        server_.get("/vardeen/mods/index.json", [this](const auto& req, auto& res) {
            std::string body;
            {
                const std::lock_guard lock(mutex_);
                body = catalogue_;
            }
            // Only when a gate is set: the post-increment lets just the first request wait at the
            // gate, and that request then answers with first_catalogue_. Later requests answer at
            // once with the current catalogue, so the first request's reply can arrive after
            // theirs.
            if (index_gate_ != nullptr && index_calls_++ == 0) {
                index_gate_->pass();
                body = first_catalogue_;
            }
            (void)req;
            // index_status_ is read anew for each request, so a loop can change the status between
            // tabs without restarting the server.
            res.status = index_status_;
            res.set_content(body, "application/json");
        });
    }

    // Affects only requests made after this call; a list the tab already holds stays until
    // refresh_list() or a new tab fetches again.
    void serve(const std::string& catalogue) {
        const std::lock_guard lock(mutex_);
        catalogue_ = catalogue;
    }

    // A file entry served at /files/<name>.
    std::string file_entry(const std::string& name, const std::string& icon = "") const {
        // For example, file_entry("a.jar") gives {"name": "a.jar", "size": "1 MB", "url":
        // "<server>/files/a.jar"}. The icon key is added only when an icon is given.
        std::string entry = R"({"name": ")" + name + R"(", "size": "1 MB", "url": ")" +
                            server_.url("/files/" + name) + R"(")";
        if (!icon.empty()) {
            entry += R"(, "icon": ")" + icon + R"(")";
        }
        return entry + "}";
    }

    // The tab is built on the sandbox's mods folder and returned only after its first catalogue
    // has arrived and its cards are built.
    std::unique_ptr<FileManagerTab> open_tab() {
        auto tab =
            std::make_unique<FileManagerTab>("🧩 МОДИ", mods(), "", "mods", box_.environment);
        settle_list(*tab);
        return tab;
    }

    // Until the last catalogue has arrived, all its cards are built and the old rows deleted.
    static void settle_list(FileManagerTab& tab) {
        // An ASSERT inside a void helper ends only the helper; the calling test carries on after
        // the failure is recorded.
        ASSERT_TRUE(tab_tests::wait_until(
            [&] { return tab.held_index_fetchers() == 0 && !tab.list_busy(); }));
        tab_tests::settle();
    }

    // Waits until no picture fetcher runs, so every icon label shows its final pixmap or its
    // fallback text.
    static void settle_icons(FileManagerTab& tab) {
        ASSERT_TRUE(tab_tests::wait_until([&] { return tab.running_icon_fetchers() == 0; }));
        tab_tests::settle();
    }

    // Waits until no download runs; the card's final text, buttons and file on disk can then be
    // checked.
    static void settle_downloads(FileManagerTab& tab) {
        ASSERT_TRUE(tab_tests::wait_until([&] { return tab.running_downloads() == 0; }));
        tab_tests::settle();
    }

    // The page's message is the only row, and that row is a label. With any other number of rows
    // the function returns "<not one message>", so the comparison fails and prints what was found.
    static QString message(FileManagerTab& tab) {
        const auto shown = tab_tests::row_widgets(tab.content_layout());
        auto* label = shown.size() == 1 ? qobject_cast<QLabel*>(shown.front()) : nullptr;
        return label != nullptr ? label->text() : QString("<not one message>");
    }

    // Every card's local_path sits directly under this folder.
    fs::path mods() const { return box_.dir / "mods"; }

    tab_tests::Sandbox box_;
    Gate gate_;  // before the server, which waits for its handlers
    fakes::HttpServer server_;
    // Guards catalogue_ only; the other fields the handler reads are atomics or are set before any
    // request.
    std::mutex mutex_;
    std::string catalogue_ = R"({"files": []})";
    // Served only by the gated first index request; unused while index_gate_ is null.
    std::string first_catalogue_;
    // Null means index requests are never held.
    Gate* index_gate_ = nullptr;
    // Incremented only while index_gate_ is set, because && skips the post-increment when the gate
    // is null.
    std::atomic<int> index_calls_{0};
    std::atomic<int> index_status_{200};
};

// Names accepted are ordinary ones, including non-Latin letters, blanks, dots, parentheses and a
// leading dot. Names refused are the empty name, "." and "..", either path separator, a colon
// anywhere (drive prefix or stream suffix), and control characters such as newline, tab, DEL and a
// C1 control.
TEST(CatalogueNames, PlainFileNamesOnly) {
    const struct {
        QString name;
        bool plain;
    } rows[] = {
        {"mod.jar", true},
        {"Мод 1.2 (beta).jar", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b.jar", false},
        {"a\\b.jar", false},
        {"C:mod.jar", false},
        {"mod.jar:s", false},
        {"mod\n.jar", false},
        {"mod\t.jar", false},
        {QString("a") + QChar(0x7f), false},
        {QString("a") + QChar(0x85), false},
    };
    for (const auto& row : rows) {
        // Streams the name after the comparison, so a failing row names itself.
        EXPECT_EQ(vardeen::ui::is_plain_file_name(row.name), row.plain) << row.name.toStdString();
    }
}

// Takers wait while more may come; completing hands out what is left, dropping ends them at once.
// A catalogue's address is requested as a browser writes it: the path and query
// percent-encoded, a host of other scripts in its ASCII form; anything but a web address is
// refused.
TEST(CatalogueAddress, IsRequestedAsABrowserWritesIt) {
    // A row whose requested value is nullopt is one web_address must refuse. The others give the
    // exact string expected to go out on the wire.
    const struct {
        const char* address;
        std::optional<std::string> requested;
    } rows[] = {
        {"https://host/files/My Mod.jar?v=1 2", "https://host/files/My%20Mod.jar?v=1%202"},
        {"https://host/files/My%20Mod.jar", "https://host/files/My%20Mod.jar"},
        {"https://мод.укр/файли/Мій мод.jar",
         "https://xn--d1apg.xn--j1amh/%D1%84%D0%B0%D0%B9%D0%BB%D0%B8/"
         "%D0%9C%D1%96%D0%B9%20%D0%BC%D0%BE%D0%B4.jar"},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/a"},
        {"http://[::1]:8080/a", "http://[::1]:8080/a"},
        {"file:///etc/passwd", std::nullopt},
        {"ftp://host/a.jar", std::nullopt},
        {"https:///a.jar", std::nullopt},
        {"https://ho st/a.jar", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(vardeen::ui::web_address(QString::fromUtf8(row.address)), row.requested)
            << row.address;
    }
}

TEST(PictureQueue, TakersWaitUntilMoreComesOrTheListEnds) {
    using vardeen::ui::PictureQueue;
    using vardeen::ui::PictureRequest;
    // The worker keeps calling take() until it returns an empty optional and then hands back the
    // cards it got, in order. The lambda holds the queue by reference, so each queue must outlive
    // its future's get().
    const auto take_on_a_thread = [](PictureQueue& queue) {
        return std::async(std::launch::async, [&queue] {
            std::vector<quint64> taken;
            while (const auto request = queue.take()) {
                taken.push_back(request->card);
            }
            return taken;
        });
    };

    // Two pushes, then complete(): the waiting reader receives all three requests in push order,
    // 1, 2, 3, and only then sees the end.
    PictureQueue completed;
    auto reader = take_on_a_thread(completed);
    completed.push({PictureRequest{1, "a"}});
    completed.push({PictureRequest{2, "b"}, PictureRequest{3, "c"}});
    completed.complete();
    EXPECT_EQ(reader.get(), (std::vector<quint64>{1, 2, 3}));

    // drop() releases a taker that is already blocked, and it gets nothing.
    PictureQueue dropped;
    auto waiting = take_on_a_thread(dropped);
    dropped.drop();
    EXPECT_TRUE(waiting.get().empty());
    // After drop(), a push is still taken at once; the next take() returns empty immediately
    // instead of blocking.
    dropped.push({PictureRequest{4, "d"}});
    EXPECT_EQ(dropped.take()->card, 4U) << "a dropped queue stays usable without waiting";
    EXPECT_FALSE(dropped.take());
}

TEST_F(FileManager, OnlyPlainNamedObjectsGetCardsInOrder) {
    // Only b.jar and a.jar are plain-named objects. The number, the path-like name, the entry with
    // no name, the numeric name and the bare string are skipped. a.jar keeps its card despite a
    // numeric size and a null url.
    serve(R"({"files": [{"name": "b.jar"}, 5, {"name": "../x.jar"}, {"size": "1"},
                        {"name": 7}, {"name": "a.jar", "size": 3, "url": null}, "c.jar"]})");
    const auto tab = open_tab();
    ASSERT_EQ(tab->cards().size(), 2U);
    // Cards keep catalogue order, b before a, with no sorting by name.
    EXPECT_EQ(tab->cards()[0]->local_path, mods() / "b.jar");
    EXPECT_EQ(tab->cards()[1]->local_path, mods() / "a.jar");
    EXPECT_EQ(tab_tests::row_widgets(tab->content_layout()).size(), 2U);

    serve(R"({"files": [{"name": ".."}, {"name": "a/b"}]})");
    tab->refresh_list();
    // Right after refresh_list() the last row is the loading line, shown before the server's
    // answer has been handled.
    auto* loading = qobject_cast<QLabel*>(tab_tests::row_widgets(tab->content_layout()).back());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->text(), "Завантаження списку...");
    settle_list(*tab);
    // Unlike an empty catalogue, one whose entries are all skipped shows no message at all.
    EXPECT_TRUE(tab_tests::row_widgets(tab->content_layout()).empty()) << "all skipped: no message";
}

TEST_F(FileManager, EveryUnusableCatalogueShowsNothingFound) {
    const struct {
        int status;
        const char* body;
    } cases[] = {{204, ""},
                 {404, R"({"files": [{"name": "a"}]})"},
                 {500, R"({"files": [{"name": "a"}]})"},
                 {200, "not json"},
                 {200, R"([{"name": "a"}])"},
                 {200, R"({"other": []})"},
                 {200, R"({"files": {"name": "a"}})"},
                 {200, R"({"files": []})"}};
    for (const auto& row : cases) {
        // Set before the tab is opened, because the request happens during open_tab(). Each
        // iteration's tab is destroyed at the end of its loop turn.
        index_status_ = row.status;
        serve(row.body);
        const auto tab = open_tab();
        EXPECT_EQ(message(*tab), "Нічого не знайдено.") << row.status << " " << row.body;
        EXPECT_TRUE(tab->cards().empty());
    }
}

TEST_F(FileManager, StartStatesFollowWhatIsOnDisk) {
    // A folder with a file's name counts as present. Card 2 is expected in the on-disk state even
    // though nothing can be downloaded into it.
    fs::create_directories(mods() / "folder.jar");
    test_support::write_text(mods() / "here.jar", "x");
    // gone.jar is listed twice and gets two separate cards, both offering a download.
    serve(R"({"files": [{"name": "here.jar"}, {"name": "gone.jar"}, {"name": "folder.jar"},
                        {"name": "gone.jar"}]})");
    const auto tab = open_tab();
    ASSERT_EQ(tab->cards().size(), 4U);
    const struct {
        const char* text;
        bool enabled;
        bool deletable;
    } expected[] = {{"Вже завантажено", false, true},
                    {"⬇️ Завантажити", true, false},
                    {"Вже завантажено", false, true},
                    {"⬇️ Завантажити", true, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        const ItemCard& card = *tab->cards()[i];
        EXPECT_EQ(card.dl_btn->text(), expected[i].text) << i;
        EXPECT_EQ(card.dl_btn->isEnabled(), expected[i].enabled) << i;
        // isVisibleTo(card) tells whether the delete button would show with its card, which works
        // while the tab itself is never shown.
        EXPECT_EQ(card.del_btn->isVisibleTo(card.card), expected[i].deletable) << i;
        EXPECT_EQ(look_of(*card.dl_btn), expected[i].deletable ? "present" : "ghost") << i;
        EXPECT_EQ(text_colour(*card.del_btn), "#f87171");
        EXPECT_EQ(background_colour(*card.del_btn),
                  QColor(248, 113, 113, 25).name(QColor::HexArgb));
        EXPECT_EQ(background_colour(*card.card), QColor(14, 10, 0, 224).name(QColor::HexArgb));
        EXPECT_EQ(text_colour(*card.card->findChild<QLabel*>("card_name")), "#ffe566");
        EXPECT_EQ(text_colour(*card.card->findChild<QLabel*>("card_size")), "#9e854a");
        EXPECT_EQ(card.icon_lbl->text(), "🧩");
    }
    // The present style changes only the text colour: the hover colour stays the gold one, and the
    // ghost colour does not appear.
    const QString present = FileManagerTab::present_style();
    EXPECT_TRUE(present.contains("color: #55f060;") && !present.contains("color: #9e854a;"));
    EXPECT_TRUE(present.contains("color: #ffe566;")) << "hover colour unchanged";
    // Opening the mods page creates no folder for another section.
    EXPECT_FALSE(fs::exists(box_.dir / "shaderpacks"));
}

TEST_F(FileManager, PicturesScaleFailOrStayUnfetched) {
    server_.get("/icons/wide.png",
                [](const auto&, auto& res) { res.set_content(png(200, 100), "image/png"); });
    server_.get("/icons/small.png",
                [](const auto&, auto& res) { res.set_content(png(16, 16), "image/png"); });
    server_.get("/icons/text.png",
                [](const auto&, auto& res) { res.set_content("not a picture", "image/png"); });
    test_support::write_text(box_.dir / "secret.png", png(8, 8));
    const std::string local = "file://" + (box_.dir / "secret.png").string();
    serve(R"({"files": [)" + file_entry("wide", server_.url("/icons/wide.png")) + "," +
          file_entry("small", server_.url("/icons/small.png")) + "," +
          file_entry("missing", server_.url("/icons/missing.png")) + "," +
          file_entry("text", server_.url("/icons/text.png")) + "," + file_entry("local", local) +
          "," + file_entry("none") + "]}");
    const auto tab = open_tab();
    settle_icons(*tab);
    ASSERT_EQ(tab->cards().size(), 6U);
    // The wide 200x100 picture fits the 36 width at 36x(100/200*36) = 36x18. The 16x16 one is
    // scaled up to 36x36. The last four get no pixmap and keep the fallback text.
    const QSize expected[] = {{36, 18}, {36, 36}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < 6; ++i) {
        const QLabel& icon = *tab->cards()[i]->icon_lbl;
        const QPixmap pixmap = icon.pixmap();
        if (expected[i].isEmpty()) {
            EXPECT_TRUE(pixmap.isNull()) << i;
            EXPECT_EQ(icon.text(), "🧩") << i;
        } else {
            EXPECT_EQ(pixmap.size(), expected[i]) << i;
        }
        // The icon label keeps a fixed 36x36 whether or not a picture was loaded.
        EXPECT_EQ(icon.size(), QSize(36, 36));
    }
}

TEST_F(FileManager, TheCatalogueThatArrivesLastWins) {
    // The first index request, made when the tab is constructed, is held at the gate and will
    // answer late.jar. The refresh's request answers the two early entries at once.
    index_gate_ = &gate_;
    first_catalogue_ = R"({"files": [{"name": "late.jar"}]})";
    serve(R"({"files": [{"name": "early.jar"}, {"name": "early2.jar"}]})");
    FileManagerTab tab("🧩 МОДИ", mods(), "", "mods", box_.environment);
    ASSERT_TRUE(tab_tests::wait_until([&] { return gate_.entered() == 1; }));
    tab.refresh_list();
    // held_index_fetchers() at 1 means the early answer has been handled while the first request
    // still waits at the gate.
    ASSERT_TRUE(tab_tests::wait_until([&] { return tab.held_index_fetchers() == 1; }));
    tab_tests::settle();
    EXPECT_EQ(tab.cards().size(), 2U);
    // Opening the gate delivers the first-requested list last, and it replaces the two early
    // cards: arrival order decides, not request order.
    gate_.open();
    settle_list(tab);
    ASSERT_EQ(tab.cards().size(), 1U);
    EXPECT_EQ(tab.cards()[0]->local_path, mods() / "late.jar");
    EXPECT_EQ(tab_tests::row_widgets(tab.content_layout()).size(), 1U)
        << "no loading line left over";
}

// A long list is built over several turns; a list delivered meanwhile replaces it whole, and
// every row of the lists before is deleted.
TEST_F(FileManager, AListArrivingWhileTheLastIsBuiltReplacesItWhole) {
    const auto tab = open_tab();
    tab->show();
    vardeen::ui::CatalogueList first;
    // 200 entries are enough that the list is still being built over several turns when
    // populate_list() returns.
    for (int i = 0; i < 200; ++i) {
        first.push_back(vardeen::ui::CatalogueEntry{QString("m%1.jar").arg(i), "1 MB", "", ""});
    }
    tab->populate_list(first);
    // Some cards exist right after the call, so the second list below arrives while the first is
    // only part built.
    ASSERT_FALSE(tab->cards().empty());
    // QPointer becomes null when its frame is deleted, which lets the test check that every old
    // row is gone.
    std::vector<QPointer<QFrame>> old_cards;
    for (const auto& card : tab->cards()) {
        old_cards.emplace_back(card->card.data());
    }
    // The nullopt entry is skipped, leaving a.jar and b.jar.
    tab->populate_list({vardeen::ui::CatalogueEntry{"a.jar", "", "", ""}, std::nullopt,
                        vardeen::ui::CatalogueEntry{"b.jar", "", "", ""}});
    settle_list(*tab);
    ASSERT_EQ(tab->cards().size(), 2U);
    EXPECT_EQ(tab->cards()[0]->local_path, mods() / "a.jar");
    EXPECT_EQ(tab->cards()[1]->local_path, mods() / "b.jar");
    const auto rows = tab_tests::row_widgets(tab->content_layout());
    ASSERT_EQ(rows.size(), 2U);
    // The first layout row is the first card's frame, so rows and cards() stay in the same order.
    EXPECT_EQ(rows[0], tab->cards()[0]->card.data());
    for (const auto& card : old_cards) {
        EXPECT_TRUE(card.isNull());
    }
    for (const auto& card : tab->cards()) {
        EXPECT_TRUE(card->card->isVisible() && card->dl_btn->isVisible());
    }

    // Populating the full list again must finish every card, up to m199.jar, as laid-out rows.
    tab->populate_list(first);
    settle_list(*tab);
    ASSERT_EQ(tab->cards().size(), first.size());
    EXPECT_EQ(tab->cards().back()->local_path, mods() / "m199.jar");
    EXPECT_EQ(tab_tests::row_widgets(tab->content_layout()).size(), first.size());
    for (std::size_t i = 1; i < first.size(); ++i) {
        const QRect above = tab->cards()[i - 1]->card->geometry();
        // Each card's top lies below the bottom of the card before it, which holds only once every
        // row is laid out in order.
        ASSERT_GT(tab->cards()[i]->card->geometry().top(), above.bottom()) << "laid out in order";
    }
}

// A picture worker that waits for the rest of a list being built does not hold up the page's end.
TEST_F(FileManager, APageGoingWhileItsListIsBuiltWaitsForNoMorePictures) {
    server_.get("/icons/p.png",
                [](const auto&, auto& res) { res.set_content(png(16, 16), "image/png"); });
    auto tab = open_tab();
    tab->show();
    vardeen::ui::CatalogueList long_list;
    for (int i = 0; i < 2000; ++i) {
        // Only the first of 2000 cards has a picture, so its fetch finishes long before the list
        // is fully built.
        const QString icon = i == 0 ? QString::fromStdString(server_.url("/icons/p.png")) : "";
        long_list.push_back(
            vardeen::ui::CatalogueEntry{QString("m%1.jar").arg(i), "1 MB", "", icon});
    }
    tab->populate_list(long_list);
    const QPointer<QLabel> first = tab->cards().at(0)->icon_lbl;
    ASSERT_TRUE(tab_tests::wait_until([&] { return !first->pixmap().isNull(); }));
    // Both conditions hold at once here: the list is still being built and a picture worker is
    // still running when the tab is destroyed.
    ASSERT_TRUE(tab->list_busy() && tab->running_icon_fetchers() > 0);
    tab.reset();  // returns: nothing waits for pictures of cards never built
}

TEST_F(FileManager, RefreshWhilePicturesLoadDropsThemAndFetchesAFewAtATime) {
    // Every picture request waits at the gate, so the number that entered shows how many fetches
    // were started.
    server_.get("/icons/slow.png", [this](const auto&, auto& res) {
        gate_.pass();
        res.set_content(png(16, 16), "image/png");
    });
    std::string files;
    for (int i = 0; i < 20; ++i) {
        files += (i == 0 ? "" : ",") +
                 file_entry("m" + std::to_string(i) + ".jar", server_.url("/icons/slow.png"));
    }
    serve(R"({"files": [)" + files + "]}");
    const auto tab = open_tab();
    // The tab starts exactly kIconFetchesAtOnce of the 20 fetches before any finishes.
    ASSERT_TRUE(tab_tests::wait_until(
        [&] { return gate_.entered() == static_cast<int>(FileManagerTab::kIconFetchesAtOnce); }));
    std::vector<QPointer<QLabel>> old_icons;
    for (const auto& card : tab->cards()) {
        old_icons.emplace_back(card->icon_lbl.data());
    }
    serve(R"({"files": [)" + file_entry("plain.jar") + "]}");
    // The list is replaced while those fetches are still held; the gate opens only after the new
    // list has settled.
    tab->refresh_list();
    settle_list(*tab);
    gate_.open();
    settle_icons(*tab);
    // At no time did more than kIconFetchesAtOnce picture requests wait together.
    EXPECT_LE(gate_.max_waiting(), static_cast<int>(FileManagerTab::kIconFetchesAtOnce));
    // No further handler entered after the refresh, so the pictures still queued for the old cards
    // were never requested.
    EXPECT_EQ(gate_.entered(), static_cast<int>(FileManagerTab::kIconFetchesAtOnce))
        << "the waiting pictures of the old cards were never fetched";
    for (const auto& icon : old_icons) {
        EXPECT_TRUE(icon.isNull());
    }
    ASSERT_EQ(tab->cards().size(), 1U);
    // The new entry has no icon, so its label keeps the fallback text.
    EXPECT_EQ(tab->cards()[0]->icon_lbl->text(), "🧩");
}

TEST_F(FileManager, DownloadsEndPresentOrFailedAndNeverHarmTheFileInPlace) {
    const std::string body = body_of(100000);
    server_.get("/files/sized",
                [&](const auto&, auto& res) { res.set_content(body, "application/octet-stream"); });
    server_.get("/files/unsized", [&](const auto&, auto& res) {
        // Chunked reply with no content length: the whole body in the first call, then done().
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) {
                                                 sink.write(body.data(), body.size());
                                             }
                                             sink.done();
                                             return true;
                                         });
    });
    // Catalogues name files as people type them: a browser sends the blank as %20.
    server_.get("/files/My Mod.jar",
                [&](const auto&, auto& res) { res.set_content(body, "application/octet-stream"); });
    // Declares the full length but sends half and returns false, so the connection ends before the
    // body is complete.
    server_.get("/files/drop", [&](const auto&, auto& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(body.data(), body.size() / 2);
                                     return false;
                                 });
    });
    server_.get("/files/endless", fakes::endless_body(server_));
    // Past the tab's bound but well within the downloader's own default: only the bound the tab
    // hands to its downloaders refuses it.
    const std::string oversized(5 * 4 * body.size(), 'o');
    server_.get("/files/oversized", [&](const auto&, auto& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) {
                                                 sink.write(oversized.data(), oversized.size());
                                             }
                                             sink.done();
                                             return true;
                                         });
    });
    // The tab's bound: it keeps the endless body's row quick and refuses the oversized file; the
    // other files fit in it.
    box_.environment.max_download_size = 4 * body.size();
    const struct {
        const char* name;
        std::string url;
        bool ok;
    } cases[] = {
        {"sized", server_.url("/files/sized"), true},
        {"endless", server_.url("/files/endless"), false},
        {"oversized", server_.url("/files/oversized"), false},
        {"unsized", server_.url("/files/unsized"), true},
        {"blank", server_.url("/files/My Mod.jar"), true},
        {"escaped blank", server_.url("/files/My%20Mod.jar"), true},
        {"drop", server_.url("/files/drop"), false},
        {"missing", server_.url("/files/missing"), false},
        {"no address", "", false},
        {"local file", "file://" + (box_.dir / "config.json").string(), false},
    };
    // The second pass puts a file with the text "kept" in place before each download. A success
    // must replace it, while every failure must leave it untouched.
    for (const bool file_in_place : {false, true}) {
        for (const auto& row : cases) {
            // The suffix gives the second pass different file names, so files from the first pass
            // cannot affect its checks.
            const std::string name = std::string(row.name) + (file_in_place ? "-kept" : "");
            serve(R"({"files": [{"name": ")" + name + R"(", "url": ")" + row.url + R"("}]})");
            const auto tab = open_tab();
            ASSERT_EQ(tab->cards().size(), 1U);
            const auto card = tab->cards()[0];
            if (file_in_place) {
                test_support::write_text(card->local_path, "kept");
            }
            card->dl_btn->click();
            if (!row.url.empty() && row.url.rfind("http", 0) == 0) {
                EXPECT_EQ(card->dl_btn->text(), "0%") << name;
                EXPECT_FALSE(card->dl_btn->isEnabled());
                EXPECT_FALSE(card->pbar.isNull());
            }
            settle_downloads(*tab);
            // However it ends, the progress bar is removed.
            EXPECT_TRUE(card->pbar.isNull()) << name;
            EXPECT_EQ(card->dl_btn->text(), row.ok ? "Вже завантажено" : "Помилка") << name;
            // A failed card stays enabled so the download can be tried again; a present one is
            // disabled.
            EXPECT_EQ(card->dl_btn->isEnabled(), !row.ok) << name;
            EXPECT_EQ(card->del_btn->isVisibleTo(card->card), row.ok) << name;
            EXPECT_EQ(look_of(*card->dl_btn), row.ok ? "present" : "ghost") << name;
            if (row.ok) {
                EXPECT_EQ(test_support::read_text(card->local_path), body) << name;
            } else if (file_in_place) {
                EXPECT_EQ(test_support::read_text(card->local_path), "kept") << name;
            } else {
                EXPECT_FALSE(fs::exists(card->local_path)) << name;
            }
            // After each case no file whose name contains ".tmp" remains in the mods folder,
            // whether the download succeeded or failed.
            for (const auto& entry : fs::directory_iterator(mods())) {
                EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                    << entry.path();
            }
        }
    }
}

TEST_F(FileManager, DeletingTurnsTheCardBackIntoOneDownload) {
    server_.get("/files/a.jar",
                [](const auto&, auto& res) { res.set_content("new", "application/octet-stream"); });
    test_support::write_text(mods() / "a.jar", "old");
    fs::create_directories(mods() / "dir.jar");
    // The second entry is a folder, which the delete button must not remove.
    serve(R"({"files": [)" + file_entry("a.jar") + "," + file_entry("dir.jar") + "]}");
    const auto tab = open_tab();
    const auto card = tab->cards()[0];
    card->del_btn->click();
    EXPECT_FALSE(fs::exists(mods() / "a.jar"));
    EXPECT_FALSE(card->del_btn->isVisibleTo(card->card));
    EXPECT_TRUE(card->dl_btn->isEnabled());
    EXPECT_EQ(card->dl_btn->text(), "⬇️ Завантажити");
    EXPECT_EQ(look_of(*card->dl_btn), "ghost");

    // Clears the request log so the count below covers only the download started after the delete.
    server_.clear_requests();
    // Pressed deliberately, after the double-click interval that follows the delete.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // With the interval passed, this click starts exactly one download, and it is running as soon
    // as click() returns.
    card->dl_btn->click();
    EXPECT_EQ(tab->running_downloads(), 1U);
    settle_downloads(*tab);
    EXPECT_EQ(server_.request_count(), 1U);
    EXPECT_EQ(test_support::read_text(mods() / "a.jar"), "new");
    EXPECT_EQ(card->dl_btn->text(), "Вже завантажено");

    // A folder of that name stays; the card is offered all the same.
    const auto folder = tab->cards()[1];
    folder->del_btn->click();
    // The folder is still there after the delete, and the card offers a download anyway.
    EXPECT_TRUE(fs::is_directory(mods() / "dir.jar"));
    EXPECT_EQ(folder->dl_btn->text(), "⬇️ Завантажити");
    // Already removed by hand: no message, offered. (Pressed deliberately, after the
    // double-click interval that follows the file's arrival.)
    fs::remove(mods() / "a.jar");
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    card->del_btn->click();
    EXPECT_EQ(card->dl_btn->text(), "⬇️ Завантажити");
}

// The second click of a double click on "download" lands on the delete button that appeared
// under the pointer when the small file arrived: it deletes nothing. A press after the
// double-click interval deletes as ever.
TEST_F(FileManager, TheSecondClickOfADoubleClickDeletesNothing) {
    // Built with kLongDoubleClickMs, so the two clicks below fall within one double-click
    // interval.
    const tab_tests::LongDoubleClick interval(kLongDoubleClickMs);
    server_.get("/files/small.jar",
                [](const auto&, auto& res) { res.set_content("jar", "application/octet-stream"); });
    serve(R"({"files": [)" + file_entry("small.jar") + "]}");
    const auto tab = open_tab();
    const auto card = tab->cards()[0];

    QTest::mouseClick(card->dl_btn, Qt::LeftButton);
    settle_downloads(*tab);
    ASSERT_TRUE(card->del_btn->isVisibleTo(card->card));
    // The delete button replaced the download under the pointer. Within the interval this click is
    // ignored: the file stays and the card keeps its on-disk state.
    QTest::mouseClick(card->del_btn, Qt::LeftButton);
    EXPECT_TRUE(fs::exists(mods() / "small.jar")) << "deleted by the second click";
    EXPECT_EQ(card->dl_btn->text(), "Вже завантажено");
    EXPECT_TRUE(card->del_btn->isVisibleTo(card->card));

    // Waiting 100 ms past the interval makes the next press count as a new click, and it deletes.
    QTest::qWait(interval.hints.mouseDoubleClickInterval() + 100);
    QTest::mouseClick(card->del_btn, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(mods() / "small.jar"));
    EXPECT_EQ(card->dl_btn->text(), "⬇️ Завантажити");
}

// The second click of a double click on "delete" lands on the download button that took its
// place: it fetches nothing. A press after the double-click interval downloads as ever.
TEST_F(FileManager, TheSecondClickOfADoubleClickOnDeleteFetchesNothing) {
    const tab_tests::LongDoubleClick interval(kLongDoubleClickMs);
    server_.get("/files/a.jar",
                [](const auto&, auto& res) { res.set_content("new", "application/octet-stream"); });
    test_support::write_text(mods() / "a.jar", "old");
    serve(R"({"files": [)" + file_entry("a.jar") + "]}");
    const auto tab = open_tab();
    // Shown at a real size so the buttons have real geometry; childAt below depends on it.
    tab->resize(700, 300);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get(), tab_tests::kWindowWaitMs));
    const auto card = tab->cards()[0];
    // The delete button's centre, in card coordinates, is where the pointer sits for both clicks.
    const QPoint pointer = card->del_btn->mapTo(card->card, card->del_btn->rect().center());

    server_.clear_requests();
    QTest::mouseClick(card->del_btn, Qt::LeftButton);
    tab_tests::settle();
    EXPECT_FALSE(fs::exists(mods() / "a.jar"));
    // After the delete, the download button occupies that same point.
    ASSERT_EQ(card->card->childAt(pointer), card->dl_btn.data()) << "under the pointer";
    QTest::mouseClick(card->dl_btn, Qt::LeftButton);
    // No download is running straight after the click, and the server below has seen no request.
    EXPECT_EQ(tab->running_downloads(), 0U) << "fetched again by the second click";
    tab_tests::settle();
    EXPECT_EQ(server_.request_count(), 0U);
    EXPECT_FALSE(fs::exists(mods() / "a.jar"));
    EXPECT_EQ(card->dl_btn->text(), "⬇️ Завантажити");
    EXPECT_TRUE(card->dl_btn->isEnabled());

    QTest::qWait(interval.hints.mouseDoubleClickInterval() + 100);
    QTest::mouseClick(card->dl_btn, Qt::LeftButton);
    settle_downloads(*tab);
    EXPECT_EQ(server_.request_count(), 1U);
    EXPECT_EQ(test_support::read_text(mods() / "a.jar"), "new");
}

// A double click on either button of a card: the first click acts, the second lands on the button
// that took its place and does nothing there, the keyboard focus included. Space and Enter pressed
// once the double-click interval has passed fetch or delete nothing; a button reached with Tab
// takes them.
TEST_F(FileManager, KeysAfterADoubleClickActOnNothing) {
    server_.get("/files/a.jar",
                [](const auto&, auto& res) { res.set_content("new", "application/octet-stream"); });
    serve(R"({"files": [)" + file_entry("a.jar") + "]}");
    const struct {
        const char* clicked;
        // For the download row the file is absent at first; for the delete row it is present.
        bool present;  // the file is there at first
    } rows[] = {{"download", false}, {"delete", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.clicked);
        const tab_tests::LongDoubleClick interval(kLongDoubleClickMs);
        // Clears the previous row's file so each row starts from its own state.
        fs::remove_all(mods());
        if (row.present) {
            test_support::write_text(mods() / "a.jar", "old");
        }
        const auto tab = open_tab();
        tab->resize(700, 300);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get(), tab_tests::kWindowWaitMs));
        const auto card = tab->cards()[0];
        QPushButton& first = row.present ? *card->del_btn : *card->dl_btn;
        QPushButton& second = row.present ? *card->dl_btn : *card->del_btn;
        server_.clear_requests();
        QTest::mouseClick(&first, Qt::LeftButton);
        settle_downloads(*tab);
        ASSERT_TRUE(second.isVisible() && second.isEnabled()) << "in the first one's place";
        // The focus that the first click leaves behind must survive the ignored second click.
        QWidget* const left_by_first = QApplication::focusWidget();
        QTest::mouseClick(&second, Qt::LeftButton);
        settle_downloads(*tab);
        EXPECT_EQ(QApplication::focusWidget(), left_by_first);
        const bool there = fs::exists(mods() / "a.jar");
        // The download row ends with the file present, and the delete row ends with it gone.
        EXPECT_NE(there, row.present) << "the first click acted, the second did not";

        // With the interval at 0, the keys below are not part of any double click.
        interval.hints.setMouseDoubleClickInterval(0);  // as if it had passed
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(tab->windowHandle(), key);
            settle_downloads(*tab);
        }
        EXPECT_EQ(fs::exists(mods() / "a.jar"), there);
        // Only the download row's first click made a request. None of the three keys fetched or
        // deleted anything.
        EXPECT_EQ(server_.request_count(), row.present ? 0U : 1U);

        // Reached with Tab, the card's button takes the keys.
        QPushButton& shown = there ? *card->del_btn : *card->dl_btn;
        // Up to eight Tab presses move the focus onto the card's visible button; the ASSERT stops
        // the row if it never gets there.
        for (int i = 0; i < 8 && QApplication::focusWidget() != &shown; ++i) {
            QTest::keyClick(tab->windowHandle(), Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), &shown);
        QTest::keyClick(tab->windowHandle(), Qt::Key_Space);
        settle_downloads(*tab);
        // Space on a Tab-focused button acts, so the file's presence flips once more.
        EXPECT_NE(fs::exists(mods() / "a.jar"), there);
    }
}

// A list scrolled so that the pressed card is the last one wholly in view, the next card's
// buttons just below it: a press on either button leaves the list where it is and the keyboard
// focus on no other card, so a Space pressed next fetches or deletes nothing of another card.
// A card button that holds the focus shows it.
TEST_F(FileManager, APressActsOnItsOwnCardAlone) {
    // The pattern matches any path under /files/, so every card's download is served.
    server_.get(R"(/files/.+)",
                [](const auto&, auto& res) { res.set_content("new", "application/octet-stream"); });
    const struct {
        const char* button;
        // For the download row the files start absent; for the delete row they start present with
        // their delete buttons shown.
        bool present;  // the files are there at first, and the delete buttons shown
    } rows[] = {{"download", false}, {"delete", true}};
    constexpr int kCards = 16;
    const auto file = [&](int i) { return mods() / ("mod-" + std::to_string(i) + ".jar"); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        fs::remove_all(mods());
        std::string files;
        for (int i = 0; i < kCards; ++i) {
            files += (i == 0 ? "" : ",") + file_entry(file(i).filename().string());
            if (row.present) {
                test_support::write_text(file(i), "old");
            }
        }
        serve(R"({"files": [)" + files + "]}");
        const auto tab = open_tab();
        tab->resize(760, 460);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get(), tab_tests::kWindowWaitMs));
        tab_tests::settle();
        QWidget& viewport = *tab->scroll_area()->viewport();
        QScrollBar& bar = *tab->scroll_area()->verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0);
        // Scrolling to a third of the range puts the view somewhere in the middle of the 16 cards.
        bar.setValue(bar.maximum() / 3);
        tab_tests::settle();
        int pressed = -1;
        // The loop keeps the highest index whose frame lies wholly inside the viewport, that is,
        // the last card fully in view. The next card then sits partly below it.
        for (int i = 0; i < kCards; ++i) {
            QFrame& card = *tab->cards()[i]->card;
            if (viewport.rect().contains(QRect(card.mapTo(&viewport, QPoint(0, 0)), card.size()))) {
                pressed = i;
            }
        }
        ASSERT_GE(pressed, 0);
        // A next card must exist, one that a wrong scroll or focus move could reach.
        ASSERT_LT(pressed + 1, kCards);
        const auto& card = tab->cards()[pressed];
        QPushButton& button = row.present ? *card->del_btn : *card->dl_btn;

        // A grab of the button taken before and after a Tab-reason focus must differ, so focus on
        // a card button can be seen.
        const QImage unmarked = button.grab().toImage();
        button.setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(button.grab().toImage() != unmarked) << "no focus mark to be seen";
        button.clearFocus();

        const int scrolled = bar.value();
        server_.clear_requests();
        QTest::mouseClick(&button, Qt::LeftButton);
        tab_tests::settle();
        EXPECT_EQ(bar.value(), scrolled);
        QWidget* focused = QApplication::focusWidget();
        const QWidget& list = *tab->scroll_area()->widget();
        // The focus must be nowhere, outside the list, or inside the pressed card.
        EXPECT_TRUE(focused == nullptr || !list.isAncestorOf(focused) ||
                    card->card->isAncestorOf(focused))
            << "the focus is on " << focused->metaObject()->className() << " "
            << (qobject_cast<QPushButton*>(focused) != nullptr
                    ? qobject_cast<QPushButton*>(focused)->text().toStdString()
                    : "");

        QTest::keyClick(tab->windowHandle(), Qt::Key_Space);
        settle_downloads(*tab);
        EXPECT_EQ(bar.value(), scrolled);
        // Only the download row's click made a request; the Space made none.
        EXPECT_EQ(server_.request_count(), row.present ? 0U : 1U);
        for (int i = 0; i < kCards; ++i) {
            // After the press, only the pressed card's file has changed: absent becomes present,
            // or present becomes absent.
            EXPECT_EQ(fs::exists(file(i)), row.present != (i == pressed)) << i;
        }
    }
}

// Real file names in the real window, at its smallest and its first size: every card keeps to
// the list's width with its size and both buttons in view; a name that does not fit is shortened
// with "…" and whole in its tooltip; nothing scrolls sideways.
TEST_F(FileManager, LongNamesNeverPushTheSizeAndButtonsOutOfTheCard) {
    const QString names[] = {
        // 10, 40, 85 and 200 characters, the last without a blank or a dash.
        "sodium.jar",
        "entityculling-fabric-1.7.2-mc1.21.11.jar",
        "my-mod-with-a-really-long-file-name-that-goes-on-and-on-1.21.1-fabric-loader-0.16.jar",
        QString(196, 'x') + ".jar",
    };
    std::string files;
    for (const QString& name : names) {
        files += (files.empty() ? "" : ",") + file_entry(name.toStdString());
        // A file on disk for every name makes both buttons show on every card.
        test_support::write_text(mods() / name.toStdString(), "x");  // both buttons shown
    }
    serve(R"({"files": [)" + files + "]}");
    box_.serve_window(server_.url());
    const auto pages = vardeen::ui::launcher_tab_factory(box_.environment);
    const auto window = tab_tests::revealed_window(*pages, box_.config);
    ASSERT_NE(window, nullptr);
    // The page is found by its object name "mods" in the real window, then made active through the
    // sidebar.
    auto* tab = window->findChild<FileManagerTab*>("mods");
    ASSERT_NE(tab, nullptr);
    settle_list(*tab);
    window->sidebar()->set_active("mods");
    ASSERT_EQ(tab->cards().size(), std::size(names));

    // Checked at the window's minimum size and at the size it first opened with.
    for (const QSize size : {window->minimumSize(), window->size()}) {
        window->resize(size);
        tab_tests::settle();
        QWidget* viewport = tab->scroll_area()->viewport();
        // Only the viewport's width is bounded, so cards lower in the list pass the vertical check
        // while the horizontal one stays strict.
        const QRect visible(QPoint(0, 0), QSize(viewport->width(), QWIDGETSIZE_MAX));
        const auto in_view = [&](QWidget* widget) {
            return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        };
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const auto& card = tab->cards()[i];
            const std::string row = std::to_string(size.width()) + " " + names[i].toStdString();
            auto* name = card->card->findChild<QLabel*>("card_name");
            auto* size_lbl = card->card->findChild<QLabel*>("card_size");
            ASSERT_NE(name, nullptr);
            ASSERT_NE(size_lbl, nullptr);
            EXPECT_TRUE(visible.contains(in_view(card->card))) << row;
            for (QWidget* part :
                 {static_cast<QWidget*>(size_lbl), static_cast<QWidget*>(card->dl_btn.data()),
                  static_cast<QWidget*>(card->del_btn.data())}) {
                EXPECT_TRUE(part->isVisible()) << row;
                EXPECT_TRUE(visible.contains(in_view(part))) << row;
                // A part narrower than its size hint counts as cut even if it is inside the view.
                EXPECT_GE(part->width(), part->sizeHint().width()) << row << " cut";
            }
            // The name's right edge never passes the size label's left edge.
            EXPECT_LE(in_view(name).right(), in_view(size_lbl).left()) << row;
            const auto* shortened = dynamic_cast<vardeen::ui::ElidedLabel*>(name);
            ASSERT_NE(shortened, nullptr);
            // Only a shortened name is checked for the ellipsis character and a tooltip holding
            // the full name.
            if (shortened->shown_text() != names[i]) {
                EXPECT_TRUE(shortened->shown_text().contains(QChar(0x2026))) << row;
                EXPECT_TRUE(name->toolTip().contains(names[i])) << row;
            }
        }
        // No sideways scrolling at either size.
        EXPECT_EQ(tab->scroll_area()->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(tab->scroll_area()->horizontalScrollBar()->isVisible());
    }
    // At the smallest size the longest names cannot be shown whole.
    window->resize(window->minimumSize());
    tab_tests::settle();
    auto* longest = dynamic_cast<vardeen::ui::ElidedLabel*>(
        tab->cards()[3]->card->findChild<QLabel*>("card_name"));
    ASSERT_NE(longest, nullptr);
    // At the minimum size the 200-character name is always shown shortened.
    EXPECT_NE(longest->shown_text(), names[3]);
}

TEST_F(FileManager, ACardRebuiltWhileItsFileDownloadsShowsTheDownload) {
    const std::string body = body_of(50000);
    // The first call sends half the body and returns. The next call, at offset 25000, waits at the
    // gate and then sends the rest.
    server_.get("/files/slow.jar", [&](const auto&, auto& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(body.data(), body.size() / 2);
                                         return true;
                                     }
                                     gate_.pass();
                                     sink.write(body.data() + offset, body.size() - offset);
                                     return true;
                                 });
    });
    // Two cards name the same file, so one download must drive both.
    serve(R"({"files": [)" + file_entry("slow.jar") + "," + file_entry("slow.jar") + "]}");
    const auto tab = open_tab();
    const auto first = tab->cards()[0];
    first->dl_btn->click();
    for (const auto& card : tab->cards()) {
        // Clicking the first card disables both cards, and both show a progress bar.
        EXPECT_FALSE(card->dl_btn->isEnabled()) << "one download per file";
        EXPECT_FALSE(card->pbar.isNull());
    }
    ASSERT_TRUE(tab_tests::wait_until([&] { return gate_.entered() == 1; }));
    // Everything sent before the gate has been reported: no later progress can change the text.
    ASSERT_TRUE(tab_tests::wait_until([&] { return first->dl_btn->text() == "50%"; }));
    const QString shown = first->dl_btn->text();

    tab->refresh_list();
    settle_list(*tab);
    // The refresh deletes the old card while its download keeps running.
    EXPECT_TRUE(first->card.isNull()) << "the old card is gone";
    ASSERT_EQ(tab->cards().size(), 2U);
    const auto rebuilt = tab->cards()[0];
    EXPECT_EQ(rebuilt->dl_btn->text(), shown);
    EXPECT_FALSE(rebuilt->dl_btn->isEnabled());
    EXPECT_FALSE(rebuilt->del_btn->isVisibleTo(rebuilt->card));
    ASSERT_FALSE(rebuilt->pbar.isNull());
    // The rebuilt card's bar shows the same value as its text: "50%" minus the '%' is 50.
    EXPECT_EQ(rebuilt->pbar->value(), shown.chopped(1).toInt());
    // Rebuilding the cards neither restarts the download nor adds a second one.
    EXPECT_EQ(tab->running_downloads(), 1U);

    gate_.open();
    settle_downloads(*tab);
    EXPECT_EQ(test_support::read_text(mods() / "slow.jar"), body);
    for (const auto& card : tab->cards()) {
        // When the download finishes, both cards switch to the on-disk state and lose their
        // progress bars.
        EXPECT_EQ(card->dl_btn->text(), "Вже завантажено");
        EXPECT_TRUE(card->pbar.isNull());
    }
}

TEST_F(FileManager, QuittingWaitsForEverythingThatRuns) {
    server_.get("/files/stall.jar", [this](const auto&, auto& res) {
        gate_.pass();
        res.set_content("x", "application/octet-stream");
    });
    // The same address is the card's picture and its file, so the picture fetch and the download
    // both enter the gate.
    serve(R"({"files": [)" + file_entry("stall.jar", server_.url("/files/stall.jar")) + "]}");
    auto tab = open_tab();
    tab->cards()[0]->dl_btn->click();
    // entered() reaching 2 means both requests are held at the gate.
    ASSERT_TRUE(tab_tests::wait_until([&] { return gate_.entered() == 2; }));
    tab.reset();  // stops the picture fetch and the download and waits for them
    gate_.open();
    // The tab is gone before the gate opens, so the download never received its byte and no file
    // is left.
    EXPECT_FALSE(fs::exists(mods() / "stall.jar"));
}

}  // namespace
