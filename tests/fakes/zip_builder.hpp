#pragma once
// ZIP archives built in memory, for servers that publish archives.

#include <string>
#include <vector>

namespace fakes {

struct ZipMember {
    std::string name;  // as stored; may be hostile ("../x", "/x"); a final "/" makes a folder
    std::string data;
    unsigned mode = 0644;  // Unix permission bits
};

// The archive's bytes (members stored, in order, made on Unix, fixed times so the bytes are the
// same on every run).
std::string zip_bytes(const std::vector<ZipMember>& members);

}  // namespace fakes
