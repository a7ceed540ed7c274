#include "appserver.h"

#include "../core/exceptions.h"

namespace {
AppServerFactory &factory()
{
    static AppServerFactory f;
    return f;
}
}  // namespace

SExpr SExpr::both(SExpr a, SExpr b)
{
    if (a.isNone())
        return b;
    if (b.isNone())
        return a;
    return {And, {}, {}, {std::move(a), std::move(b)}};
}

void SetAppServerFactory(AppServerFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<IAppServer> CreateAppServer(const SConnectionParams &params)
{
    if (!factory())
        throw EServerError(QStringLiteral("No application server is available"));
    return factory()(params);
}
