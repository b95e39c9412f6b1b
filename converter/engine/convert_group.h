#pragma once

// The six conversion groups the Converter offers, with what their cards show and the
// output formats each one lets the user pick.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo {

class ConvertGroup {
public:
    enum Member { images, icons, pdf, documents, audio, video };

    constexpr ConvertGroup(Member member) : m_member(member) {}
    constexpr operator Member() const { return m_member; }

    // The six groups in the order the screen lists them.
    static const std::array<ConvertGroup, 6>& allCases();
    // The group whose raw value is exactly `text` (case-sensitive), or none.
    static std::optional<ConvertGroup> fromRawValue(std::string_view text);

    // The display name, which is also the group's identity.
    std::string rawValue() const;
    std::string id() const { return rawValue(); }
    std::string symbol() const;
    std::string detail() const;
    // Output formats in order; the first is chosen when the group is entered. For images,
    // only the formats this machine can encode, asked afresh on every call.
    std::vector<std::string> outputs() const;
    // Whether `ext` is one of outputs(); for images only that one encoder is tried, so a
    // process that converts a single file does not pay for trying them all.
    bool offers(const std::string& ext) const;

private:
    Member m_member;
};

}  // namespace qivo
