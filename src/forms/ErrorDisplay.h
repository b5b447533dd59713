#pragma once

#include <exception>
#include <utility>

// The application's general error display: an exception that escapes an event handler is
// shown in an error box with its message; the silent abort shows nothing.
void ShowHandlerException(const std::exception& error);

// Runs an event handler; no exception crosses Qt's event dispatch.
template <class Handler> void RunHandler(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowHandlerException(error);
    }
}
