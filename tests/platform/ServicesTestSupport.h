// Small helpers of the platform services' tests: a temporary folder removed afterwards, and TCHAR
// paths made from UTF-8 ones.
#pragma once

#include "platform/TChar.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

// Makes a folder with a unique name and deletes it with its contents at the end of the scope.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-services-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a writable, terminated
        // copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        path_ = mkdtemp(buf.data());
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        // A test may have taken its rights on the folder away, and remove_all could not empty it
        // then. The error code keeps the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::u16string U16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());   // the tests' paths are ASCII
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<unsigned char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

