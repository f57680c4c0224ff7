#pragma once

class QDateTimeEdit;

namespace tsr {

// Makes a click into the field select the section under the click, so that the digits typed next
// replace it, as after a Tab. Without this, the click leaves a text cursor inside a section, where
// every digit typed would make the text invalid and be refused. A selection dragged with the mouse
// stays. Call once, after the field is made; the field owns what this adds.
void TypeOverClickedSection(QDateTimeEdit *edit);

// Makes a digit typed into the field that would take its value past the field's range set the
// range's end on that side, and show it, where the field by itself would drop the digit without a
// sign. Call once, after the field is made; the field owns what this adds.
void ClampTypedToRange(QDateTimeEdit *edit);

} // namespace tsr
