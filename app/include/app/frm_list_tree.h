// TfrmListTree ("Wählen Sie eine Liste"): the list picker of the security information window. A
// read-only copy of the list tree (selTree, the main window's images and colours) and the button
// "Automatisch". The caller sets the target field and whether "Automatisch" is offered, then shows it;
// the picker writes the chosen list ID into the target's tag (the property "Tag") and the list's short
// name into its text, and closes. It is made for one use and frees itself when closed; losing the
// focus closes it.
//
// A node with image 0 (an empty user list or an empty "Alle") is not taken. Any other node sets the
// tag to its state index; the text changes only when a layout record with that ID exists, so a rubric
// leaves the text (and the caller's comparison list) as it was.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/list_tree.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tessaro::app {

// The target's tag, as the picker sets it.
inline constexpr const char* kTagProperty = "Tag";

class TfrmListTree final : public QWidget {
    Q_OBJECT

  public:
    using ShortNameOf = std::function<std::optional<std::string>(int listId)>;

    // tree: the list tree to show (copied). shortNameOf: the ShortName of a list's layout record.
    TfrmListTree(const db::TreeFile& tree, ShortNameOf shortNameOf, QWidget* parent = nullptr);

    void SetTarget(QLineEdit* target, bool offerAutomatic);

    QTreeWidget* selTree;
    QPushButton* btnAutomatisch;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void nodePressed(const QPoint& pos);
    void chooseAutomatic();

    TListTree tree_;
    ShortNameOf shortNameOf_;
    QLineEdit* target_ = nullptr;
    bool offerAutomatic_ = false;
};

}  // namespace tessaro::app
