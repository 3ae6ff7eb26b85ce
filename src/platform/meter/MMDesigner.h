// The meter pack's designer component: at design time it laid out the data
// chain; at run time it takes no part in anything.
#pragma once

#include <QObject>

namespace platform {

class TMMDesigner : public QObject {
public:
  explicit TMMDesigner(QObject *AOwner = nullptr) : QObject(AOwner) {}

  bool Update() const { return FUpdate; }
  void SetUpdate(bool Value) { FUpdate = Value; }
  int RuntimeHeight() const { return FRuntimeHeight; }
  void SetRuntimeHeight(int Value) { FRuntimeHeight = Value; }

private:
  bool FUpdate = true;
  int FRuntimeHeight = -1;
};

} // namespace platform
