#pragma once
// The Photo CD resolution sheet of a document's window: the level the image was read at,
// the preferences' choice (changed here too) and why the two differ.
#include <QString>
#include <memory>

class MyDocument;
class QWidget;

namespace photocd_sheet {

// Whether the document is a Photo CD image's, the only kind the sheet is offered for.
bool isPhotoCdDocument(const MyDocument& document);
// "width x height (level)" of the image as read, "n/a" before it is.
QString currentResolution(MyDocument& document);
QString resolutionDiagnostic(MyDocument& document);
// Runs the sheet over the window until it is closed.
void exec(QWidget* window, const std::shared_ptr<MyDocument>& document);

} // namespace photocd_sheet
