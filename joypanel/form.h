// The main window's generated form (widget.ui, written by form/gen-form from
// form/widget.tsv): Ui_Widget, the 795 controls of every page by name.
#pragma once

#include "ui_widget.h"
