// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/desktop/prompts.h"

// The real dialogs: QMessageBox and QFileDialog.
class QtPrompts final : public IPrompts {
public:
    // Escape answers Cancel, and any result other than Yes or No, such as closing the box, also
    // becomes Cancel.
    Answer AskYesNoCancel(QWidget* parent, const QString& text) override;
    // Both file choosers run Qt's own dialog with the spec's filters, default suffix and start
    // folder; opening accepts only an existing file.
    std::optional<QString> ChooseFileToOpen(QWidget* parent, const FileDialogSpec& spec) override;
    std::optional<QString> ChooseFileToSave(QWidget* parent, const FileDialogSpec& spec) override;
    void ShowError(QWidget* parent, const QString& text) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    std::optional<int> AskNumber(QWidget* parent, const QString& text, int min, int max, int value) override;
    // Replaces the base version, which cancels every question, with a real input dialog.
    std::optional<QString> AskText(QWidget* parent, const QString& text, const QString& value) override;
};

// "Courbe(*.dat)|*.dat|..." pairs turned into Qt name filters ("Courbe(*.dat)").
QStringList QtNameFilters(const QString& filter);
