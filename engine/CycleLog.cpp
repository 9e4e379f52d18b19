#include "engine/CycleLog.h"

#include "store/Log.h"

#include <algorithm>

void CycleLog::hold()
{
    held_.emplace();
}

bool CycleLog::hadFailure() const
{
    return held_ && std::any_of(held_->begin(), held_->end(), [](const Line& line) { return line.kind == Kind::failure; });
}

void CycleLog::add(const QString& line, Kind kind)
{
    if (held_)
        held_->push_back({line, kind});
    else
        log(line);
}

void CycleLog::release(bool notes, bool claims)
{
    if (!held_) return;
    // Taken off first: a line written here must not land back in the list.
    const std::vector<Line> lines = std::move(*held_);
    held_.reset();
    for (const Line& line : lines)
        if (line.kind == Kind::claim ? claims : notes) log(line.text);
}
