// What the windows share while they build their widgets.
#pragma once

namespace qm {

// The object, given its name: the name by which the tests and the style
// sheets find it.
template <class T> T *Named(T *object, const char *name) {
  object->setObjectName(name);
  return object;
}

} // namespace qm
