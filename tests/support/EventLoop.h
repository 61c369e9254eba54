#pragma once

#include <functional>

// Runs the event loop until condition holds or timeoutMs has passed; returns the condition.
bool runEventLoopUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
// Runs the event loop for durationMs.
void runEventLoopFor(int durationMs);
