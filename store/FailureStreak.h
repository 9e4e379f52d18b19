#pragma once
// Tells a run of failures once: the first failure after a success (or after the start) is the
// one to tell the user; the ones that follow it are only logged, until a success ends the run.

class FailureStreak {
public:
    // A try failed: true when it begins a streak.
    bool failed()
    {
        const bool begins = !inStreak_;
        inStreak_ = true;
        return begins;
    }
    void succeeded() { inStreak_ = false; }
    bool inStreak() const { return inStreak_; }

private:
    bool inStreak_ = false;
};
