#include "devices/ui/configgroups.h"

#include "devices/ui/tamselgroups.h"

#include <QWidget>

namespace devices::ui {

void BuildConfigGroups(QWidget*, QWidget* tamselHost) { BuildTamselGroups(tamselHost); }

}  // namespace devices::ui
