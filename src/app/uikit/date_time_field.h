#pragma once

class QDateTimeEdit;

namespace tsr {

// Makes a click into the field select the section under the click, so that the digits typed next
// replace it, as after a Tab. Without this, the click leaves a text cursor inside a section, where
// every digit typed would make the text invalid and be refused. A selection dragged with the mouse
// stays. Call once, after the field is made; the field owns what this adds.
void TypeOverClickedSection(QDateTimeEdit *edit);

} // namespace tsr
