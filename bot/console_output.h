// The console as the sections of the bot share it. One section writes its texts as they come,
// as the bot always did; with several, each writes whole lines that start with its name, so that
// the lines of sections working at the same time do not run into each other.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace Wendmoor {

class TConsole {
  public:
    explicit TConsole(std::ostream& Out) : FOut(Out) {}
    // Writes Text and flushes it, in one piece among the writes of other threads.
    void Write(std::string_view Text);

  private:
    std::mutex FMutex;
    std::ostream& FOut;
};

// What one section writes. Without a name its texts go out at once; with one, a line goes out
// once it is complete, after the name and ": ".
class TSectionOutput {
  public:
    TSectionOutput(TConsole& Console, std::string Name);
    TSectionOutput(const TSectionOutput&) = delete;
    TSectionOutput& operator=(const TSectionOutput&) = delete;

    void Write(std::string_view Text);
    // Writes the rest of a line that was begun, ended where it stands (at the end of the run).
    void Finish();
    // What has been written since the last line break.
    const std::string& OpenLine() const { return FOpen; }

  private:
    TConsole& FConsole;
    std::string FPrefix;  // empty: texts go out as they come
    std::string FOpen;
};

}  // namespace Wendmoor
