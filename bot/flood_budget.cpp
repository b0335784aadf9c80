#include "bot/flood_budget.h"

#include <algorithm>

namespace Wendmoor {

bool TFloodBudget::Take(int Commands, std::chrono::milliseconds Window,
                        const std::function<bool(TClock::time_point Until)>& Wait) {
    if (Commands <= 0 || Window.count() <= 0) return true;
    TClock::time_point Turn;
    {
        // The turn is booked at once, so that the next caller counts it and is given a later one:
        // callers sleep until their own turn instead of all waking at every free place.
        const std::lock_guard Lock(FMutex);
        FPacer.Configure(Commands, Window);
        const TClock::time_point Now = TClock::now();
        // Sections may pace to different limits: a turn is never before one handed out already.
        Turn = std::max(Now + FPacer.Delay(Now), FLast);
        FLast = Turn;
        FPacer.Sent(Turn);
    }
    // A turn given up at a stop stays booked: the budget errs on the side of the server.
    return Turn <= TClock::now() || Wait(Turn);
}

}  // namespace Wendmoor
