#pragma once
// The lines of the update cycle that go with a write of the stored records. While such a write
// is being made they are held back: all of them are written once it commits, so that no line
// tells of a store that did not happen; when it fails, only the lines that hold whatever its
// outcome (what was seen, what became of a lock, what failed) are written. Outside such a
// write, every line is written at once.

#include <QString>

#include <optional>
#include <vector>

class CycleLog {
public:
    // Begins holding lines back; whatever an abandoned attempt held is dropped.
    void hold();
    bool isHolding() const { return held_.has_value(); }

    // A line that holds whatever the write's outcome.
    void note(const QString& line) { add(line, Kind::note); }
    // A line that tells of a change to the stored records: true only once the write commits.
    void claim(const QString& line) { add(line, Kind::claim); }
    // A note that tells of a part of the write that failed (the rest may still commit).
    void failure(const QString& line) { add(line, Kind::failure); }
    // Whether a failure was noted since hold().
    bool hadFailure() const;

    // Each ends the holding. commit writes every held line, in order; fail writes the notes and
    // failures only; drop writes nothing.
    void commit() { release(true, true); }
    void fail() { release(true, false); }
    void drop() { release(false, false); }

private:
    enum class Kind { note, claim, failure };
    struct Line {
        QString text;
        Kind kind;
    };
    void add(const QString& line, Kind kind);
    void release(bool notes, bool claims);

    std::optional<std::vector<Line>> held_;
};
