#pragma once

#include <utility>

// Shows the error box for the exception being handled: a Failure with its message, running out of
// memory with the out-of-memory message, any other exception with its own text. Call only inside a
// catch block. Never throws.
void reportCurrentFailure() noexcept;

// Runs one command as the event loop starts it. A failure that escapes the command ends it there and
// goes to the error box; nothing ever leaves this function, so no exception crosses Qt's event loop.
// Returns whether the command ran to its end.
template<typename Command>
bool runGuarded(Command &&command) noexcept
{
    try {
        std::forward<Command>(command)();
        return true;
    } catch (...) {
        reportCurrentFailure();
        return false;
    }
}
