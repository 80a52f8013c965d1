/*
 * Builds JSON by appending to strings, with no tree in between. JsonObject gathers its members in
 * body_, and Text adds the braces around them. Keys and string values pass through JsonString,
 * while AddRaw and JsonList insert their text unchanged, so callers must hand those finished JSON.
 */
#include "Json.h"

#include <cstdio>

namespace vkctl {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Analyzer texts are single bytes; anything outside ASCII is passed as its code point.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void JsonObject::Key(const std::string& key)
{
    // An empty body_ marks the first member, which takes no comma. Repeated keys are not detected.
    if (!body_.empty())
        body_ += ", ";
    body_ += JsonString(key) + ": ";
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value)
{
    Key(key);
    body_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, std::uint64_t value)
{
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, bool value)
{
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddRaw(const std::string& key, const std::string& value)
{
    Key(key);
    body_ += value;
    return *this;
}

std::string JsonList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

}  // namespace vkctl
