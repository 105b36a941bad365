/*
 * Loads and saves state arrays as YAML text files, reporting failures as a status with a readable
 * message. Loading resolves the path, reads the text within the size limit and parses it. Saving
 * formats the array, passes the text through the same parser that loading uses, and goes on to
 * write the destination only if that succeeds.
 */
#include "protocol/StateArrayFile.h"

#include "pipeline/SafeYaml.h"

#include <QDir>

#include <iostream>
#include <stdexcept>
#include <utility>

namespace {

// The path as the program holds it, resolved against the working folder (an
// absolute path stays as it is); false with the reason when the bytes are
// not a name the program can hold.
bool resolved(const std::string& path, QString& file, QString& problem)
{
    QString name;
    if (!SafeYaml::pathFromUtf8(path, name, problem)) {
        // Filled even on failure so that the caller's message can still name the path.
        file = QString::fromStdString(path);
        return false;
    }
    file = QDir::current().absoluteFilePath(name);
    return true;
}

StateArrayFileStatus failure(const char* action, const QString& path, const QString& problem)
{
    StateArrayFileStatus status;
    status.outcome = StateArrayFileStatus::Failed;
    // The three values go into one arg call because chained calls would also replace a marker such
    // as %2 occurring inside the path.
    status.error = QStringLiteral("Cannot %1 state-array file \"%2\": %3")
                       .arg(QString::fromLatin1(action), QDir::toNativeSeparators(path), problem);
    return status;
}

} // namespace

bool parseStateArray(const std::string& text, YAML::StateArray& array, std::string* problem)
{
    std::string failure;
    // Wrong fields and broken YAML surface as exceptions, while a wrong root shape only makes
    // decode return false; both ways end with a text in failure.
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
    // The emitter does not end its output with a line break.
    text += '\n';
    return text;
}

YAML::StateArray loadStateArrayFile(const std::string& path, StateArrayFileStatus* status)
{
    StateArrayFileStatus outcome;
    YAML::StateArray array;
    QString file;
    QString readProblem;
    std::string text;
    bool missing = false;
    std::string problem;
    if (!resolved(path, file, readProblem)
        || !SafeYaml::readFile(file, MaxStateArrayFileSize, text, readProblem, &missing)) {
        // A path that fails to resolve never reaches readFile, so missing stays false and it
        // counts as a failure. A missing file leaves the status error empty.
        if (missing) {
            std::cout << "No file found" << std::endl;
            outcome.outcome = StateArrayFileStatus::Missing;
        } else {
            outcome = failure("load", file, readProblem);
        }
    } else if (!parseStateArray(text, array, &problem)) {
        outcome = failure("load", file, QString::fromStdString(problem));
    }
    if (status != nullptr) {
        *status = outcome;
    }
    return array;
}

StateArrayFileStatus saveStateArrayFile(const YAML::StateArray& array, const std::string& path)
{
    QString file;
    QString nameProblem;
    if (!resolved(path, file, nameProblem)) {
        return failure("save", file, nameProblem);
    }
    std::string text;
    try {
        text = formatStateArray(array);
        // Never replace a file by one that would not load again: not one
        // beyond the size limit, not one that does not decode.
        YAML::StateArray check;
        std::string problem;
        // Exactly 1048576 bytes still pass; one more sets problem, which skips the parse below and
        // keeps the size as the reported reason.
        if (text.size() > static_cast<std::size_t>(MaxStateArrayFileSize)) {
            problem = "the text is larger than " + std::to_string(MaxStateArrayFileSize) + " bytes";
        }
        // A trigger type of 5, for example, is written as the number 5, matches no name and is
        // refused here.
        if (!problem.empty() || !parseStateArray(text, check, &problem)) {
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
