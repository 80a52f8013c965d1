// Just enough JSON for vkctl's machine-readable output: objects of strings, numbers, booleans
// and lists, written in insertion order.
#ifndef VKCTL_JSON_H
#define VKCTL_JSON_H

#include <cstdint>
#include <string>
#include <vector>

namespace vkctl {

std::string JsonString(const std::string& text);

class JsonObject {
public:
    JsonObject& Add(const std::string& key, const std::string& value);
    JsonObject& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
    JsonObject& Add(const std::string& key, std::uint64_t value);
    JsonObject& Add(const std::string& key, bool value);
    // value is JSON already (an object or a list).
    JsonObject& AddRaw(const std::string& key, const std::string& value);
    std::string Text() const { return "{" + body_ + "}"; }

private:
    void Key(const std::string& key);
    std::string body_;
};

// A list of JSON texts.
std::string JsonList(const std::vector<std::string>& items);

}  // namespace vkctl

#endif
