// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libjack ends its own threads with pthread_cancel, asynchronously, when it
// closes a client (also one whose server has died, as the next
// jack_client_open does). A cancel that lands inside one of our callbacks
// would unwind through a noexcept frame and end the program. So each
// callback runs its body with cancellation disabled: a cancel that comes
// meanwhile waits until the body has finished, and then acts in this
// trampoline, which is not noexcept and holds nothing to destroy, so the
// thread unwinds straight into libjack's own frames. The body never leaves a
// ring, a queue or a flag half-written.

#include <type_traits>

#include <pthread.h>

template <auto Body>
struct CancelGuarded;

template <class Result, class... Args, Result (*Body)(Args...) noexcept>
struct CancelGuarded<Body> {
    static Result call(Args... args)
    {
        int previous = PTHREAD_CANCEL_ENABLE;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
        if constexpr (std::is_void_v<Result>) {
            Body(args...);
            ::pthread_setcancelstate(previous, nullptr);
        } else {
            const Result result = Body(args...);
            ::pthread_setcancelstate(previous, nullptr);
            return result;
        }
    }
};
