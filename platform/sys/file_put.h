#pragma once
// Putting a file written beside its target in the target's place.

#include <QString>

namespace rv {

// Renames `part` (a whole new copy written beside `target`) over `target` in
// one step: a file of that name that was there stays whole until then, and
// is never missing meanwhile. False when it cannot, the copy removed and the
// old file left as it was.
bool put_in_place(const QString& part, const QString& target);

} // namespace rv
