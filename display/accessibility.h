#pragma once
// How the window's own widgets present themselves to screen readers, through Qt's accessibility
// interfaces: a picture button as a button, checkable with its state when it toggles (Qt would
// call it a check box), and the speed panel as one text instead of four nameless pictures.

namespace quendar {

/// Makes Qt build the interfaces above for PictureButton and PanelArea; calling it again does
/// nothing.
void installAccessibility();

} // namespace quendar
