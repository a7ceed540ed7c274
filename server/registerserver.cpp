/*
 * Each connection the factory makes opens its own engine in Serve mode and passes CheckSchema
 * before PayrollServer takes the engine over.
 */
#include "registerserver.h"

#include "engine.h"
#include "payrollserver.h"
#include "schema.h"

void RegisterAppServer()
{
    SetAppServerFactory([](const SConnectionParams &params) -> std::unique_ptr<IAppServer> {
        auto engine = Engine::open(params, Engine::Mode::Serve);
        CheckSchema(*engine, engine->databaseName());
        return std::make_unique<PayrollServer>(std::move(engine), params.user);
    });
}
