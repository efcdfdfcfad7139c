// The mod-loader interface: every operation abstract, the base bodies only refuse.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "rarurarez_idoredur_uri/mod_loader/base.hpp"

namespace {

using namespace rarurarez_idoredur_uri;

// Provides everything but install: still abstract.
class WithoutInstall : public ModLoaderBase {
  public:
    // These bodies only make the overrides exist; the test never runs them, because it calls the
    // base bodies by qualified name.
    std::string get_id() const override { return "x"; }
    std::string get_name() const override { return "X"; }
    std::vector<std::string> get_minecraft_versions(bool) const override { return {}; }
    std::vector<std::string> get_loader_versions(const std::string&, bool) const override {
        return {};
    }
    std::string get_installer_url(const std::string&, const std::string&) const override {
        return {};
    }
    std::string get_installed_version(const std::string&, const std::string&) const override {
        return {};
    }
};

// Every operation forwards to the base body.
class CallsTheBase : public WithoutInstall {
  public:
    // Overriding install with a call to the base body makes the class concrete while virtual calls
    // to install still reach the refusing base version.
    void install(const std::string& a, const std::string& b, const CallbackDict& c,
                 const std::string& d, const std::string& e) const override {
        ModLoaderBase::install(a, b, c, d, e);
    }
};

// Checked at compile time, so a failure stops the build: a class that lacks install alone is still
// abstract.
static_assert(std::is_abstract_v<ModLoaderBase>);
static_assert(std::is_abstract_v<WithoutInstall>);
static_assert(!std::is_abstract_v<CallsTheBase>);

TEST(ModLoaderBase, EveryBaseOperationFailsAsNotImplementedWithoutText) {
    const CallsTheBase loader;
    const ModLoaderBase& base = loader;
    // A qualified call such as base.ModLoaderBase::get_id() bypasses virtual dispatch and runs the
    // base body even though it is pure and overridden; install is called normally and reaches the
    // base body through CallsTheBase.
    const std::vector<std::function<void()>> calls = {
        [&] { base.ModLoaderBase::get_id(); },
        [&] { base.ModLoaderBase::get_name(); },
        [&] { base.ModLoaderBase::get_minecraft_versions(true); },
        [&] { base.ModLoaderBase::get_loader_versions("1.20.1", false); },
        [&] { base.ModLoaderBase::get_installer_url("1.20.1", "1"); },
        [&] { base.ModLoaderBase::get_installed_version("1.20.1", "1"); },
        [&] { base.install("1.20.1", "/game", {}, "java", "1"); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            // FAIL() returns from the test, so the operations after the first one that does not
            // throw are not tried.
            FAIL() << "operation " << i << " did not fail";
        } catch (const NotImplementedError& error) {
            // The refusal must carry an empty message, not just the right exception type.
            EXPECT_STREQ(error.what(), "") << "operation " << i;
        }
    }
}

}  // namespace
