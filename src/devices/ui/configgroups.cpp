#include "devices/ui/configgroups.h"

#include <QWidget>

namespace devices::ui {

void BuildConfigGroups(QWidget*, QWidget*) {}

}  // namespace devices::ui
