// wendmoor: reads wendmoor.ini beside the executable and runs the bot until it is killed.
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "bot/wendmoor.h"

namespace {

std::filesystem::path SettingsPath() {
    std::error_code Error;
    const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Error);
    // Without /proc the working directory is the best guess left.
    if (Error) return "wendmoor.ini";
    return Exe.parent_path() / "wendmoor.ini";
}

}  // namespace

int main() {
    try {
        Wendmoor::TWendmoor Bot(SettingsPath().string(), std::cout);
        return Bot.Run();
    } catch (const std::exception& Error) {
        std::cout << "Unerwarteter Fehler: " << Error.what() << std::endl;
    } catch (...) {
        std::cout << "Unerwarteter Fehler" << std::endl;
    }
    return 2;
}
