// Scratch folders and files for the tests, the same on every system.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace KestrunTS3A::Testing {

// A folder of the test's own under the system's temporary folder, removed with everything in it.
class TTempDir {
  public:
    explicit TTempDir(const std::string& Prefix = "kts3-test-") {
        const auto Base = std::filesystem::temp_directory_path();
        std::random_device Random;
        // A name nobody holds yet: create_directory tells whether this call made the folder.
        for (int Try = 0; Try < 100; ++Try) {
            FPath = Base / (Prefix + std::to_string(Random()));
            if (std::filesystem::create_directory(FPath)) return;
        }
        throw std::runtime_error("no free scratch folder under " + Base.string());
    }
    ~TTempDir() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

  private:
    std::filesystem::path FPath;
};

// Replaces the file in one step, so that a program reading it meanwhile never sees half of it.
// By default only the owner may read it, as a file holding a password should be (as far as the
// system keeps such rights).
inline void WriteFile(const std::filesystem::path& Path, const std::string& Text,
                      std::filesystem::perms Rights = std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write) {
    const std::filesystem::path Temp = Path.string() + ".new";
    {
        std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
        Out << Text;
        if (!Out) throw std::runtime_error("cannot write " + Temp.string());
    }
    std::filesystem::permissions(Temp, Rights);
    // Windows refuses to replace a file that another process (the bot, reading its settings)
    // has open at that moment; the reader lets go within microseconds.
    for (int Try = 1;; ++Try) {
        std::error_code Error;
        std::filesystem::rename(Temp, Path, Error);
        if (!Error) return;
        if (Try == 100)
            throw std::filesystem::filesystem_error("cannot replace", Temp, Path, Error);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace KestrunTS3A::Testing
