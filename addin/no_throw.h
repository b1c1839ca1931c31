// Every operation the host calls answers with its own failure value instead of letting an
// exception (such as exhaustion of the component's heap) escape into the host.
#pragma once

#include <utility>

template <typename Result, typename Body> Result NoThrow(Result onFailure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return onFailure;
    }
}

template <typename Body> void NoThrowVoid(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}
