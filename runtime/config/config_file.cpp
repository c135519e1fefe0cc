// Reading a configuration file within its caps: the regular-file read with the size limit, and a
// lexical pass over the text that measures each line and the nesting depth without parsing TOML.

#include "config/config_file.h"

#include "base/regular_file.h"
#include "config/config_toml.h"
#include "config/toml_reader.h"

#include <cstdint>
#include <stdexcept>

namespace TessaryV4 {

namespace {

enum class Mode { kLineStart, kHeader, kKey, kValue, kRestOfLine };

struct Frame {
    bool inline_table = false;  // else an array
    int depth = 0;              // level of the container itself
    int value_depth = 0;        // inline table: level of the member's value
};

class DepthScan {
public:
    DepthScan(std::string_view text, std::uint64_t max_work) : s_(text), max_work_(max_work) {}

    // False at the first line where the nesting or the parser's work goes
    // over its cap, with the reason and that line; `work` tells which.
    bool run(std::string& reason, std::size_t& line, bool& work) {
        work = false;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                end_line();
                ++i_;
                if (top_ == 0) mode_ = Mode::kLineStart;
                if (work_ > max_work_) return over_work(reason, line, work);
                continue;
            }
            if (c == '#') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
                continue;
            }
            if (c == '"' || c == '\'') {
                if (mode_ == Mode::kValue) ++line_texts_;
                skip_string(c);
                continue;
            }
            if (!step(c)) {
                reason = "nesting deeper than " + std::to_string(kConfigMaxDepth) + " levels at line " +
                         std::to_string(line_);
                line = line_;
                return false;
            }
            ++i_;
        }
        if (line_start_ < s_.size()) end_line();  // a last line without its line feed
        if (work_ > max_work_) return over_work(reason, line, work);
        return true;
    }

private:
    static constexpr std::uint64_t kByteWork = 170;
    static constexpr std::uint64_t kKeyWork = 10000;
    static constexpr std::uint64_t kValueWork = 2500;

    // Adds the work of the line that ends at i_ (its bytes, and its keys
    // and values with a copy of the line each, texts with two) and starts
    // the next one.
    void end_line() {
        const std::uint64_t length = i_ - line_start_;
        work_ += (length + 1) * kByteWork + line_keys_ * (kKeyWork + length) +
                 line_values_ * (kValueWork + length) + line_texts_ * length;
        line_keys_ = 0;
        line_values_ = 0;
        line_texts_ = 0;
        line_start_ = i_ + 1;
        ++line_;
    }

    bool over_work(std::string& reason, std::size_t& line, bool& work) const {
        line = line_ - 1;
        work = true;
        reason = "too many keys and values for the parser to read in time, past its limit at line " +
                 std::to_string(line);
        return false;
    }

    // A basic or literal string, one line or three quotes long; escapes
    // count only in basic strings. An unclosed one-line string ends at the
    // line's end (the parser reports it).
    void skip_string(char q) {
        const bool triple = i_ + 2 < s_.size() && s_[i_ + 1] == q && s_[i_ + 2] == q;
        i_ += triple ? 3 : 1;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\\' && q == '"') {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
                    ++i_;
                    end_line();
                    ++i_;
                    continue;
                }
                i_ += 2;
                continue;
            }
            if (c == '\n') {
                if (!triple) return;
                end_line();
            } else if (c == q) {
                if (!triple) {
                    ++i_;
                    return;
                }
                if (i_ + 2 < s_.size() && s_[i_ + 1] == q && s_[i_ + 2] == q) {
                    i_ += 3;
                    return;
                }
            }
            ++i_;
        }
    }

    int value_depth() const {
        if (top_ == 0) return top_value_depth_;
        const Frame& f = stack_[top_ - 1];
        return f.inline_table ? f.value_depth : f.depth;
    }

    bool push(bool inline_table) {
        const int depth = value_depth() + 1;
        if (depth > kConfigMaxDepth) return false;
        stack_[top_++] = Frame{inline_table, depth, depth};
        return true;
    }

    void pop() {
        if (top_ > 0) --top_;
        mode_ = Mode::kValue;
    }

    bool start_key() {
        mode_ = Mode::kKey;
        key_parts_ = 1;
        return true;
    }

    bool step(char c) {
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        switch (mode_) {
            case Mode::kLineStart:
                if (blank) return true;
                if (c == '[') {
                    mode_ = Mode::kHeader;
                    key_parts_ = 1;
                    header_array_ = i_ + 1 < s_.size() && s_[i_ + 1] == '[';
                    if (header_array_) ++i_;
                    return true;
                }
                start_key();
                return step(c);
            case Mode::kHeader:
                if (c == '.') {
                    ++key_parts_;
                } else if (c == ']') {
                    // The parser walks and makes a table for every part of
                    // the name.
                    line_keys_ += std::uint64_t(key_parts_);
                    base_depth_ = key_parts_ + (header_array_ ? 1 : 0);
                    mode_ = Mode::kRestOfLine;
                    if (base_depth_ > kConfigMaxDepth) return false;
                }
                return true;
            case Mode::kKey:
                if (c == '.') {
                    ++key_parts_;
                } else if (c == '=') {
                    const int depth = (top_ == 0 ? base_depth_ : stack_[top_ - 1].depth) + key_parts_;
                    if (depth > kConfigMaxDepth) return false;
                    // Every part of a dotted key costs the parser what a
                    // key of its own does.
                    if (top_ == 0) {
                        line_keys_ += std::uint64_t(key_parts_);
                        top_value_depth_ = depth;
                    } else {
                        // A key inside an inline table costs the parser
                        // about what two array elements do, for each part.
                        line_values_ += 2u * std::uint64_t(key_parts_);
                        stack_[top_ - 1].value_depth = depth;
                    }
                    mode_ = Mode::kValue;
                } else if (c == '}' && top_ > 0 && stack_[top_ - 1].inline_table) {
                    pop();  // an empty inline table, or a trailing comma
                }
                return true;
            case Mode::kValue:
                if (c == '[' || c == '{') ++line_values_;
                if (c == '[') return push(false);
                if (c == '{') {
                    if (!push(true)) return false;
                    return start_key();
                }
                if (c == ']' || c == '}') {
                    pop();
                } else if (c == ',' && top_ > 0) {
                    if (stack_[top_ - 1].inline_table) {
                        start_key();
                    } else {
                        ++line_values_;
                    }
                }
                return true;
            case Mode::kRestOfLine:
                return true;
        }
        return true;
    }

    std::string_view s_;
    std::uint64_t max_work_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    std::uint64_t line_keys_ = 0;    // parts of the keys and table headers on the line
    std::uint64_t line_values_ = 0;  // array elements, inline tables, their keys twice
    std::uint64_t line_texts_ = 0;   // values that are texts
    std::uint64_t work_ = 0;
    Mode mode_ = Mode::kLineStart;
    int base_depth_ = 0;       // level of the last table header
    int top_value_depth_ = 0;  // level of the top-level value now read
    int key_parts_ = 1;
    bool header_array_ = false;
    Frame stack_[kConfigMaxDepth + 1];
    int top_ = 0;
};

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are not one (a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF or a sequence cut short).
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return n;
}

}  // namespace

bool config_text_is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool config_text_within_limits(std::string_view text, std::string& reason, std::size_t max_line_bytes,
                               std::uint64_t max_parse_work) {
    // The fault that comes first in the file is the one reported. TOML is
    // UTF-8 text; the parser reads past the end of its buffer on some
    // malformed sequences, so they are refused before it sees them.
    std::string line_fault;
    std::size_t line_fault_at = 0;
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size() && line_fault_at == 0;) {
        if (i < text.size() && text[i] != '\n') {
            const std::size_t n = utf8_sequence(text, i);
            if (n == 0) {
                line_fault_at = line;
                line_fault = "invalid UTF-8 at line " + std::to_string(line);
            }
            i += n ? n : 1;
            continue;
        }
        if (i - start > max_line_bytes) {
            line_fault_at = line;
            line_fault = "line " + std::to_string(line) + " is " + std::to_string(i - start) +
                         " bytes long, over the " + std::to_string(max_line_bytes) +
                         "-byte limit (split long arrays over several lines)";
        }
        ++line;
        start = i + 1;
        ++i;
    }
    // Deep nesting is named before a line fault of the same line, the
    // parser's work after it.
    std::size_t scan_at = 0;
    bool work = false;
    if (!DepthScan(text, max_parse_work).run(reason, scan_at, work) &&
        (line_fault_at == 0 || scan_at < line_fault_at || (scan_at == line_fault_at && !work)))
        return false;
    if (line_fault_at == 0) return true;
    reason = line_fault;
    return false;
}

ConfigFileRead read_config_file(const std::filesystem::path& path, std::string& text, std::string& reason) {
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (!psx::read_regular_file(path, kConfigMaxBytes, text, &reason, &refusal)) {
        switch (refusal) {
            case psx::FileRefusal::kMissing:
                return ConfigFileRead::kMissing;
            case psx::FileRefusal::kTooLarge:
                reason += " for configuration files";
                return ConfigFileRead::kOverLimit;
            default:
                return ConfigFileRead::kUnreadable;
        }
    }
    if (!config_text_within_limits(text, reason)) return ConfigFileRead::kOverLimit;
    return ConfigFileRead::kOk;
}

namespace config_detail {

std::string read_config_text(const std::filesystem::path& path, const std::string& path_text,
                             const std::string& missing_message) {
    std::string text;
    std::string reason;
    switch (read_config_file(path, text, reason)) {
        case ConfigFileRead::kOk:
            return text;
        case ConfigFileRead::kMissing:
            throw std::runtime_error(missing_message);
        case ConfigFileRead::kUnreadable:
            throw std::runtime_error(path_text + ": " + reason);
        case ConfigFileRead::kOverLimit:
            break;
    }
    throw std::runtime_error("TOML syntax error in " + path_text + ": " + reason);
}

toml::value parse_config_text(const std::string& text, const std::string& path_text) {
    try {
        return toml_parse_text(text, path_text);
    } catch (const TomlReadError& e) {
        throw std::runtime_error("TOML syntax error in " + path_text + ": " + e.reason());
    }
}

}  // namespace config_detail

}  // namespace TessaryV4
