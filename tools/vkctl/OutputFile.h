// A file written under a temporary name beside its final one and renamed into place only when
// complete, so that a failed command never leaves a partial file under the name asked for.
#ifndef VKCTL_OUTPUTFILE_H
#define VKCTL_OUTPUTFILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vkctl {

class OutputFile {
public:
    // The temporary name keeps the final name's extension, for writers that choose their format
    // by it.
    explicit OutputFile(std::string path);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& TempPath() const { return temp_; }
    // Writes the bytes to the temporary file; false with errno's text in error.
    bool Write(const std::vector<std::uint8_t>& bytes, std::string& error);
    // Renames the temporary file to the final name.
    bool Commit(std::string& error);

private:
    std::string path_;
    std::string temp_;
    bool committed_ = false;
};

// Reads a whole file; false with a reason in error.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace vkctl

#endif
