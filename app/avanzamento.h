// The progress of a long job of many small steps (files listed, copied or
// written) as `avanzamento` events. The page redraws its bar on each event
// on the window's thread, so one event per step would load the window the
// job was moved off: an event goes at the start, whenever another
// hundredth of the job is done, and at the end. Any thread; one job per
// value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/applicazione.h"

namespace ql::app {

// Told how many of how many steps are done; called from the job's thread.
using Avanza = std::function<void(std::uint32_t fatte, std::uint32_t totali)>;

// Sends `avanzamento` {fatte, totali, fase} through `app`, thinned out as
// said above. `app` must outlive the job.
Avanza avanzamento_di(Applicazione& app, std::string fase);

}  // namespace ql::app
