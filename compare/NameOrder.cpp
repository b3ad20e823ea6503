/*
 * Orders and writes names the way the tab-separated output escapes them. EscapedBytes yields a
 * name's escaped bytes one at a time, with an optional trailing slash, so compareEscaped can
 * compare two names without building escaped copies. compareNames first compares raw bytes with
 * memcmp when both names are plain, and falls back to compareEscaped only when that cannot settle
 * the order. appendTsvEscaped writes the same escaping into a string.
 */
#include "compare/NameOrder.h"

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

// The bytes of a name as the tab-separated output writes it, one at a time; -1 at the end.
class EscapedBytes {
public:
    EscapedBytes(std::string_view text, bool slash) : text_(text), slash_(slash) {}

    // A pending byte is the second half of an escape pair, and it goes out before the next input
    // byte. For a tab, one call returns '\\' and the next returns 't'.
    int next() {
        if (pending_ >= 0) {
            const int c = pending_;
            pending_ = -1;
            return c;
        }
        if (pos_ < text_.size()) {
            // Bytes are read as unsigned, so a byte above 127 sorts above every ASCII byte and can
            // never equal the -1 end marker.
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            switch (c) {
            case '\\':
                pending_ = '\\';
                return '\\';
            case '\t':
                pending_ = 't';
                return '\\';
            case '\n':
                pending_ = 'n';
                return '\\';
            case '\r':
                pending_ = 'r';
                return '\\';
            default:
                return c;
            }
        }
        // The slash comes once, after the last escaped byte. After it comes -1, which sorts below
        // every byte.
        if (slash_) {
            slash_ = false;
            return '/';
        }
        return -1;
    }

private:
    std::string_view text_;
    bool slash_;
    std::size_t pos_ = 0;
    int pending_ = -1;
};

} // namespace

int compareEscaped(std::string_view a, bool aSlash, std::string_view b, bool bSlash) {
    // Most names share no prefix worth skipping; byte by byte is as fast as anything.
    EscapedBytes x(a, aSlash);
    EscapedBytes y(b, bSlash);
    for (;;) {
        const int c = x.next();
        const int d = y.next();
        // The first differing position decides. Because -1 sorts first, a prefix comes before the
        // longer name: "ab" against "abc" gives -1.
        if (c != d) {
            return c < d ? -1 : 1;
        }
        // Both sides reached -1 at the same step, so the bytes and the slash flags are the same.
        if (c < 0) {
            return 0;
        }
    }
}

int compareNames(std::string_view a, bool aPlain, bool aSlash, std::string_view b, bool bPlain,
                 bool bSlash) {
    // A plain name escapes to itself, so memcmp over the shared length gives the same order as the
    // escaped walk.
    if (aPlain && bPlain) {
        const std::size_t n = std::min(a.size(), b.size());
        if (n > 0) {
            if (const int r = std::memcmp(a.data(), b.data(), n); r != 0) {
                return r < 0 ? -1 : 1;
            }
        }
        // Past the shared length, each side's next value is its own next byte, else its slash,
        // else -1. This is the value EscapedBytes would yield at that position.
        const int ca = a.size() > n ? static_cast<unsigned char>(a[n]) : (aSlash ? '/' : -1);
        const int cb = b.size() > n ? static_cast<unsigned char>(b[n]) : (bSlash ? '/' : -1);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca < 0) {
            return 0;
        }
    }
    // When both sides hold the same non-end value here, the walk settles the order from the start.
    // For example, two equal names that both carry a slash walk through to 0.
    return compareEscaped(a, aSlash, b, bSlash);
}

void appendTsvEscaped(std::string& out, std::string_view name) {
    for (char c : name) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace tarnwick
