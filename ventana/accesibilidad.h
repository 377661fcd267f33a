#pragma once

// What screen readers see of the window, where Qt's own answer is not safe.
//
// Qt 6.4's accessible interface for scroll areas answers a request for a
// child by index without checking the index: a request past the end reads
// past the end of a list and takes whatever it finds there for a widget.
// A scroll area's children are its viewport and, while they show, its
// scroll bars, so their number changes whenever a result list grows past
// its height or is emptied; a screen reader that asks by the count it read
// a moment before then crashes the application. The interface installed
// here answers the same children, and nothing past the end.
void instalar_accesibilidad();
