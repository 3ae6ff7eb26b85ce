/*
 * Fills in mixer control and line structures from plain arguments, so that a test can write a
 * whole tree as nested calls: controls from Control or List go into Line.
 */
#include "support/MixerNodes.h"

#include <utility>

using namespace platform;

namespace qmtest {

MixerControlNode Control(DWORD type, DWORD flags, std::vector<DWORD> values, DWORD id) {
  MixerControlNode c;
  c.id = id;
  c.type = type;
  c.flags = flags;
  c.values = std::move(values);
  if (type == MIXERCONTROL_CONTROLTYPE_MUTE)
    c.maximum = 1;
  return c;
}

MixerControlNode List(DWORD type, DWORD flags, std::vector<DWORD> lineIds,
                      std::vector<DWORD> values, DWORD id) {
  MixerControlNode c = Control(type, flags | MIXERCONTROL_CONTROLF_MULTIPLE,
                               std::move(values), id);
  c.items = static_cast<DWORD>(lineIds.size());
  for (DWORD lineId : lineIds)
    c.texts.push_back({lineId, 0, "line " + std::to_string(lineId)});
  c.maximum = 1;
  return c;
}

MixerLineNode Line(std::string name, DWORD channels,
                   std::vector<MixerControlNode> controls, DWORD id) {
  MixerLineNode l;
  l.id = id;
  l.name = std::move(name);
  l.channels = channels;
  l.controls = std::move(controls);
  return l;
}

} // namespace qmtest
