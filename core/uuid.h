#pragma once

#include <cstdint>
#include <string>

namespace qivo {

// A random (version 4) UUID, used for the identities of findings, rows and session folders.
struct Uuid {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    static Uuid random();
    std::string text() const;       // lower-case 8-4-4-4-12 form
    std::string upperText() const;  // the same in upper case
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

struct UuidHash {
    size_t operator()(const Uuid& id) const noexcept {
        return id.high ^ (id.low * 0x9e3779b97f4a7c15ULL);
    }
};

}  // namespace qivo
