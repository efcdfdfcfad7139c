/*
 * Typed views of a modpack index: MrpackIndex leads to its files and dependencies, and each file
 * leads to its hashes and per-side requirements. Nothing is validated when a record is built. Each
 * accessor reads its key only when called, so a malformed entry fails only once the matching
 * accessor runs.
 */
#pragma once
// Records of a modpack archive's modrinth.index.json. Conventions: record.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"

namespace rarurarez_idoredur_uri {

// Both digests are required keys, but a missing one throws MissingKeyError only when its own
// accessor is called, so code that reads just sha1() works on an object without sha256.
class MrpackFileHashes : public Record {
  public:
    using Record::Record;
    std::string sha1() const { return get<std::string>("sha1"); }
    std::string sha256() const { return get<std::string>("sha256"); }
};

// "required", "optional" or "unsupported" per side; other texts are kept as they are.
class MrpackFileEnv : public Record {
  public:
    using Record::Record;
    // Each side is a required key even though `env` itself is optional: an `env` object lacking
    // "client" throws MissingKeyError from client().
    std::string client() const { return get<std::string>("client"); }
    std::string server() const { return get<std::string>("server"); }
};

// Every key optional. A file without `env` is always installed.
class MrpackFile : public Record {
  public:
    using Record::Record;
    std::optional<std::string> path() const { return get_optional<std::string>("path"); }
    std::optional<MrpackFileHashes> hashes() const {
        return get_optional<MrpackFileHashes>("hashes");
    }
    std::optional<MrpackFileEnv> env() const { return get_optional<MrpackFileEnv>("env"); }
    std::optional<std::vector<std::string>> downloads() const {
        return get_optional<std::vector<std::string>>("downloads");
    }
    // Read as a 64-bit integer. A text value throws WrongTypeError naming `fileSize`.
    std::optional<std::int64_t> fileSize() const { return get_optional<std::int64_t>("fileSize"); }
};

// Every key optional; "fabric-loader" and "quilt-loader" are read by fabric_loader() and
// quilt_loader().
class MrpackDependencies : public Record {
  public:
    using Record::Record;
    std::optional<std::string> minecraft() const { return get_optional<std::string>("minecraft"); }
    std::optional<std::string> forge() const { return get_optional<std::string>("forge"); }
    std::optional<std::string> neoforge() const { return get_optional<std::string>("neoforge"); }
    std::optional<std::string> fabric_loader() const {
        return get_optional<std::string>("fabric-loader");
    }
    std::optional<std::string> quilt_loader() const {
        return get_optional<std::string>("quilt-loader");
    }
};

// The whole index. Every key optional.
class MrpackIndex : public Record {
  public:
    using Record::Record;
    std::optional<int> formatVersion() const { return get_optional<int>("formatVersion"); }
    std::optional<std::string> game() const { return get_optional<std::string>("game"); }
    std::optional<std::string> versionId() const { return get_optional<std::string>("versionId"); }
    std::optional<std::string> name() const { return get_optional<std::string>("name"); }
    std::optional<std::string> summary() const { return get_optional<std::string>("summary"); }
    // A non-array `files` throws WrongTypeError. Each element is wrapped unchecked: a null element
    // reads as a file with every key absent, and any other non-object throws WrongTypeError on its
    // first accessor call.
    std::optional<std::vector<MrpackFile>> files() const {
        return get_optional<std::vector<MrpackFile>>("files");
    }
    std::optional<MrpackDependencies> dependencies() const {
        return get_optional<MrpackDependencies>("dependencies");
    }
};

}  // namespace rarurarez_idoredur_uri
