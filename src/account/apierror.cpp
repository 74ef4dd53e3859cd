/*
 * Turns the REST client's errors into text and converts the backend's JSON error body to and from
 * ErrorResponse. Parsing checks the shape step by step and stops at the first value that does not
 * fit, with a failure that says which one; writing is the reverse and has no failure result.
 */
#include "apierror.h"

namespace tolvu::account {

QString APIError::description() const
{
    switch (kind) {
    case Kind::decodingError:
        return QStringLiteral("Failed to decode response: ") + text;
    case Kind::encodingError:
        return QStringLiteral("Failed to encode request: ") + text;
    case Kind::httpError:
        // The number is filled in before the message is appended, so a "%1" inside the message
        // stays as it is. Status 502 without a message gives "HTTP error 502: Unknown error".
        return QStringLiteral("HTTP error %1: ").arg(statusCode) + message.value_or(QStringLiteral("Unknown error"));
    case Kind::networkError:
        return QStringLiteral("Network error: ") + text;
    case Kind::serverError:
        return QStringLiteral("Server error: ") + text;
    case Kind::invalidURL:
        return QStringLiteral("Invalid URL");
    case Kind::noData:
        return QStringLiteral("No data received");
    case Kind::unauthorized:
        return QStringLiteral("Authentication required");
    case Kind::notFound:
        return QStringLiteral("Resource not found");
    }
    // Reached only when kind holds none of the listed enumerators; without a default label the
    // compiler can warn about a newly added one.
    return {};
}

namespace {

// A key that is absent or null is no value; any other non-text value is a failure.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out, QString &error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        error = QStringLiteral("The value of \"%1\" is not text.").arg(key);
        return false;
    }
    out = value.toString();
    return true;
}

} // namespace

core::Result<ErrorResponse> ErrorResponse::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return core::Result<ErrorResponse>::failure(QStringLiteral("The error body is not an object."));
    const QJsonObject object = value.toObject();
    const QJsonValue error = object.value(u"error");
    if (!error.isString())
        return core::Result<ErrorResponse>::failure(QStringLiteral("The error body has no text under \"error\"."));
    ErrorResponse response;
    response.error = error.toString();
    QString problem;
    // {"error": "x", "details": 5} fails here as a whole, although its "error" is usable; with
    // "details": null it succeeds and details stays empty.
    if (!readOptionalText(object, QStringLiteral("details"), response.details, problem)
        || !readOptionalText(object, QStringLiteral("stack"), response.stack, problem))
        return core::Result<ErrorResponse>::failure(problem);
    return response;
}

QJsonObject ErrorResponse::toJson() const
{
    QJsonObject object{{QStringLiteral("error"), error}};
    if (details)
        object.insert(QStringLiteral("details"), *details);
    if (stack)
        object.insert(QStringLiteral("stack"), *stack);
    return object;
}

} // namespace tolvu::account
