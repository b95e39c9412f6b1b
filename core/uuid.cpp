/*
 * Makes version 4 UUIDs from a per-thread 64-bit Mersenne Twister seeded from the random device,
 * and prints their 128 bits as hexadecimal.
 */
#include "core/uuid.h"

#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/path_text.h"

namespace qivo {

Uuid Uuid::random() {
    // Reseeded in a forked child: it must not repeat its parent's identities.
    thread_local pid_t owner = 0;
    thread_local std::mt19937_64 generator;
    // This also holds on each thread's first call, while owner is still 0.
    if (owner != getpid()) {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           device(), device(), device(), device()};
        generator.seed(seed);
        owner = getpid();
    }
    Uuid id{generator(), generator()};
    id.high = (id.high & ~0xF000ULL) | 0x4000ULL;            // version 4
    id.low = (id.low & ~(0xC0ULL << 56)) | (0x80ULL << 56);  // RFC 4122 variant
    return id;
}

std::string Uuid::text() const {
    char buffer[37];
    // high gives the first three groups, the top 16 bits of low the fourth and its lower 48 bits
    // the last; the 36 characters and the terminator fill the buffer exactly.
    std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return buffer;
}

std::string Uuid::upperText() const {
    return path_text::uppercase(text());
}

}  // namespace qivo
