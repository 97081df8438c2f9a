// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/desktop/prompts.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <deque>

// Plays the user: answers questions and file dialogs from queues filled by
// the test (an empty file name cancels the dialog), and records what was asked. A prompt with no scripted answer
// fails the test and is answered with Cancel.
class ScriptedPrompts final : public IPrompts {
public:
    // Taken front first, one per AskYesNoCancel call.
    std::deque<Answer> answers;
    std::deque<QString> filesToOpen;
    std::deque<QString> filesToSave;
    std::deque<std::optional<int>> numbers; // nothing: the user cancels
    std::deque<std::optional<QString>> texts; // nothing: the user cancels

    // Texts of yes/no, number and text prompts together, in the order asked.
    QStringList questions;
    QStringList errors;
    QStringList messages;
    // Each spec is recorded before any answer is taken, so a test can inspect it even when the
    // queue was empty.
    std::vector<FileDialogSpec> openDialogs;
    std::vector<FileDialogSpec> saveDialogs;

    Answer AskYesNoCancel(QWidget*, const QString& text) override
    {
        questions << text;
        // The question is still recorded; ADD_FAILURE fails the test without stopping it, and
        // Cancel lets the code under test carry on.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return Answer::Cancel;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<QString> ChooseFileToOpen(QWidget*, const FileDialogSpec& spec) override
    {
        openDialogs.push_back(spec);
        return Next(filesToOpen, "open");
    }

    std::optional<QString> ChooseFileToSave(QWidget*, const FileDialogSpec& spec) override
    {
        saveDialogs.push_back(spec);
        return Next(filesToSave, "save");
    }

    // Only recorded; neither takes anything from a queue.
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }

    // The last three arguments are ignored; only the queued answer counts.
    std::optional<int> AskNumber(QWidget*, const QString& text, int, int, int) override
    {
        questions << text;
        if (numbers.empty()) {
            ADD_FAILURE() << "unexpected number asked: " << text.toStdString();
            return std::nullopt;
        }
        const std::optional<int> number = numbers.front();
        numbers.pop_front();
        return number;
    }

    std::optional<QString> AskText(QWidget*, const QString& text, const QString&) override
    {
        questions << text;
        if (texts.empty()) {
            ADD_FAILURE() << "unexpected text asked: " << text.toStdString();
            return std::nullopt;
        }
        const std::optional<QString> answer = texts.front();
        texts.pop_front();
        return answer;
    }

private:
    // Shared by both file dialogs, with what naming the dialog in the failure message.
    static std::optional<QString> Next(std::deque<QString>& queue, const char* what)
    {
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected " << what << " dialog";
            return std::nullopt;
        }
        const QString name = queue.front();
        queue.pop_front();
        // An empty name is consumed and gives the same nullopt as an empty queue, but without a
        // failure.
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }
};
