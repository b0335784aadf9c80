#include "bot/wendmoor.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "bot/console_text.h"
#include "bot/platform.h"
#include "bot/texts.h"

namespace Wendmoor {
namespace {

// What the status line counts kicks over.
constexpr std::chrono::hours KKickWindow{1};
// The status line is told at most this often, and at least this often while a service manager
// listens (its kick count ages).
constexpr std::chrono::seconds KStatusGap{1};
constexpr std::chrono::seconds KStatusRefresh{60};

std::string Lowered(std::string Text) {
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

}  // namespace

TWendmoor::TWendmoor(std::string SettingsPath, std::ostream& Out, std::ostream& Err,
                     TSleepFunction Sleep)
    : FSettingsPath(std::move(SettingsPath)), FConsole(Out), FErr(Err), FSleep(std::move(Sleep)) {
    if (!FSleep) {
        FSleep = [this](std::chrono::milliseconds Length) {
            std::unique_lock Lock(FStopMutex);
            FStopSignal.wait_for(Lock, Length, [this] { return FStop.load(); });
        };
    }
    const std::vector<std::string> Sections = TSettings::ServerSections(FSettingsPath);
    if (Sections.empty()) {
        // [Settings] alone: one server, and its lines as they always were.
        FWatches.push_back(std::make_unique<TServerWatch>(*this, FSettingsPath, "", ""));
    } else {
        for (const std::string& Name : Sections)
            FWatches.push_back(std::make_unique<TServerWatch>(*this, FSettingsPath, Name, Name));
    }
}

TWendmoor::~TWendmoor() = default;

void TWendmoor::Stop() {
    {
        // Under the lock, so that a pause cannot miss it between its test and its wait.
        const std::lock_guard Lock(FStopMutex);
        FStop = true;
    }
    FStopSignal.notify_all();
    {
        const std::lock_guard Lock(FStateMutex);
        FDirty = true;
    }
    FStateChanged.notify_all();
}

int TWendmoor::Run() {
    std::vector<std::thread> Threads;
    Threads.reserve(FWatches.size());
    for (const auto& Watch : FWatches) {
        Threads.emplace_back([this, W = Watch.get()] {
            const int Status = W->Run();
            {
                const std::lock_guard Lock(FStateMutex);
                ++FEnded;
                if (Status == 2) FUnexpected = 2;
                FDirty = true;
            }
            FStateChanged.notify_all();
            // A server's error that is not the library's is a fault of the bot: everyone stops.
            if (Status == 2) Stop();
        });
    }
    Supervise();
    for (std::thread& T : Threads) T.join();
    const std::lock_guard Lock(FStateMutex);
    if (FUnexpected != 0) return FUnexpected;
    return FGaveUp ? 1 : 0;
}

void TWendmoor::Supervise() {
    using TClock = std::chrono::steady_clock;
    const auto Watchdog =
        std::chrono::duration_cast<TClock::duration>(Platform::WatchdogTimeout());
    // Pinged twice per time-out, as the service manager's documentation advises.
    const TClock::duration PingGap = Watchdog / 2;
    // A start-up of many servers on one budget takes minutes: while every server makes
    // progress, the service manager is asked to wait two more status periods each time.
    const std::string Extend =
        "EXTEND_TIMEOUT_USEC=" +
        std::to_string(std::chrono::microseconds(2 * KStatusRefresh).count()) + "\n";
    std::string Told = StatusLine();
    // Whether anyone listens; without, there is nothing to do but wait for the end.
    const bool Listening = Platform::NotifyServiceManager("STATUS=" + Told + "\n" + Extend);
    TClock::time_point ToldAt = TClock::now();
    TClock::time_point PingedAt = ToldAt;
    bool Ready = false;
    bool Pending = false;  // a changed status line waits out its gap
    std::unique_lock Lock(FStateMutex);
    while (FEnded < FWatches.size()) {
        if (!Listening) {
            FStateChanged.wait(Lock, [this] { return FDirty; });
            FDirty = false;
            continue;
        }
        TClock::time_point Wake = ToldAt + (Pending ? TClock::duration(KStatusGap)
                                                    : TClock::duration(KStatusRefresh));
        if (Watchdog.count() > 0) Wake = std::min(Wake, PingedAt + PingGap);
        FStateChanged.wait_until(Lock, Wake, [this] { return FDirty; });
        FDirty = false;
        const bool AllTried = FFirstTries == FWatches.size();
        Lock.unlock();
        const TClock::time_point Now = TClock::now();
        // A server stuck in one step (a hung connect, a reply that never ends, a bug) stops the
        // pings, and the service manager restarts the bot.
        const bool Healthy = std::none_of(FWatches.begin(), FWatches.end(),
                                          [Now](const auto& W) { return W->Stuck(Now); });
        std::string Message;
        if (!Ready && AllTried) {
            // Every server has had its first start-up, successful or not.
            Ready = true;
            Message += "READY=1\n";
        }
        const std::string Status = StatusLine();
        if (Now - ToldAt >= KStatusRefresh || (Status != Told && Now - ToldAt >= KStatusGap)) {
            Message += "STATUS=" + Status + "\n";
            if (!Ready && Healthy) Message += Extend;
            Told = Status;
            ToldAt = Now;
        }
        Pending = Status != Told;
        if (Watchdog.count() > 0 && Now - PingedAt >= PingGap && Healthy) {
            Message += "WATCHDOG=1\n";
            PingedAt = Now;
        }
        if (!Message.empty()) Platform::NotifyServiceManager(Message);
        Lock.lock();
    }
    Lock.unlock();
    if (Listening) Platform::NotifyServiceManager("STOPPING=1\n");
}

std::string TWendmoor::StatusLine() {
    std::size_t Connected = 0;
    for (const auto& W : FWatches) Connected += W->Connected() ? 1 : 0;
    std::size_t Kicks = 0;
    {
        const std::lock_guard Lock(FStateMutex);
        const auto Since = std::chrono::steady_clock::now() - KKickWindow;
        while (!FKicks.empty() && FKicks.front() < Since) FKicks.pop_front();
        Kicks = FKicks.size();
    }
    return Texts::ServiceStatus(FWatches.size(), Connected, Kicks);
}

void TWendmoor::Pause(std::chrono::milliseconds Length) {
    FSleep(Length);
}

bool TWendmoor::PauseUntil(TServerWatch::TClock::time_point Until) {
    std::unique_lock Lock(FStopMutex);
    return !FStopSignal.wait_until(Lock, Until, [this] { return FStop.load(); });
}

void TWendmoor::ReportSettings(const TSettings& Settings) {
    // Findings are of the whole file: each is told once, whichever server looks first.
    std::vector<std::string> Findings = Settings.Findings();
    const std::lock_guard Lock(FFindingsMutex);
    for (const std::string& Line : Findings) {
        if (std::find(FFindings.begin(), FFindings.end(), Line) == FFindings.end())
            FErr << ConsoleText(KestrunTS3A::Utf8ToUtf16(Line)) << '\n' << std::flush;
    }
    FFindings = std::move(Findings);
}

std::shared_ptr<TFloodBudget> TWendmoor::Budget(const std::u16string& Host, std::uint16_t Port) {
    const std::string Key = Lowered(KestrunTS3A::Utf16ToUtf8(Host)) + " " + std::to_string(Port);
    const std::lock_guard Lock(FBudgetsMutex);
    std::shared_ptr<TFloodBudget>& Budget = FBudgets[Key];
    if (!Budget) Budget = std::make_shared<TFloodBudget>();
    return Budget;
}

bool TWendmoor::FirstStart(bool Succeeded) {
    bool GiveUp = false;
    {
        const std::lock_guard Lock(FStateMutex);
        if (Succeeded)
            FAnyStarted = true;
        else
            ++FFirstFailures;
        GiveUp = !FAnyStarted && FFirstFailures == FWatches.size();
        FGaveUp = FGaveUp || GiveUp;
        FDirty = true;
    }
    FStateChanged.notify_all();
    if (GiveUp) Stop();
    return GiveUp;
}

void TWendmoor::Changed() {
    {
        const std::lock_guard Lock(FStateMutex);
        FDirty = true;
    }
    FStateChanged.notify_all();
}

void TWendmoor::FirstTry() {
    {
        const std::lock_guard Lock(FStateMutex);
        ++FFirstTries;
        FDirty = true;
    }
    FStateChanged.notify_all();
}

void TWendmoor::Kicked() {
    {
        const std::lock_guard Lock(FStateMutex);
        const auto Now = std::chrono::steady_clock::now();
        while (!FKicks.empty() && FKicks.front() < Now - KKickWindow) FKicks.pop_front();
        FKicks.push_back(Now);
        FDirty = true;
    }
    FStateChanged.notify_all();
}

}  // namespace Wendmoor
