#include "protocol/StateArrayFile.h"

#include "pipeline/SafeYaml.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>
#include <stdexcept>
#include <utility>

namespace {

QString resolved(const std::string& path)
{
    // An absolute path stays as it is.
    return QDir::current().absoluteFilePath(QString::fromStdString(path));
}

StateArrayFileStatus failure(const char* action, const QString& path, const QString& problem)
{
    StateArrayFileStatus status;
    status.outcome = StateArrayFileStatus::Failed;
    status.error = QStringLiteral("Cannot %1 state-array file \"%2\": %3")
                       .arg(QString::fromLatin1(action), QDir::toNativeSeparators(path), problem);
    return status;
}

} // namespace

bool parseStateArray(const std::string& text, YAML::StateArray& array, std::string* problem)
{
    std::string failure;
    const bool parsed = SafeYaml::guarded(
        [&] {
            const YAML::Node root = SafeYaml::parse(text);
            YAML::StateArray decoded;
            if (YAML::convert<YAML::StateArray>::decode(root, decoded)) {
                array = std::move(decoded);
                return true;
            }
            failure = SafeYaml::located(root.Mark(),
                "not a state array (expected a map of exactly 3 entries: \"initialState\", "
                "\"reactionTimeUs\" and \"states\")");
            return false;
        },
        failure);
    if (!parsed && problem != nullptr) {
        *problem = failure;
    }
    return parsed;
}

std::string formatStateArray(const YAML::StateArray& array)
{
    YAML::Emitter out;
    out << YAML::Node(array);
    if (!out.good()) {
        throw std::runtime_error(out.GetLastError());
    }
    std::string text = out.c_str();
    text += '\n';
    return text;
}

YAML::StateArray loadStateArrayFile(const std::string& path, StateArrayFileStatus* status)
{
    const QString file = resolved(path);
    StateArrayFileStatus outcome;
    YAML::StateArray array;
    if (!QFileInfo::exists(file)) {
        std::cout << "No file found" << std::endl;
        outcome.outcome = StateArrayFileStatus::Missing;
    } else {
        std::string text;
        QString readProblem;
        std::string problem;
        if (!SafeYaml::readFile(file, MaxStateArrayFileSize, text, readProblem)) {
            outcome = failure("load", file, readProblem);
        } else if (!parseStateArray(text, array, &problem)) {
            outcome = failure("load", file, QString::fromStdString(problem));
        }
    }
    if (status != nullptr) {
        *status = outcome;
    }
    return array;
}

StateArrayFileStatus saveStateArrayFile(const YAML::StateArray& array, const std::string& path)
{
    const QString file = resolved(path);
    std::string text;
    try {
        text = formatStateArray(array);
        // Never replace a file by one that would not load again.
        YAML::StateArray check;
        std::string problem;
        if (!parseStateArray(text, check, &problem)) {
            return failure("save", file,
                QStringLiteral("the state array would not read back (%1); nothing was written")
                    .arg(QString::fromStdString(problem)));
        }
    } catch (const std::exception& e) {
        return failure("save", file, QString::fromStdString(e.what()));
    }
    QString problem;
    if (!SafeYaml::writeFile(file, text, problem)) {
        return failure("save", file, problem);
    }
    return StateArrayFileStatus();
}
