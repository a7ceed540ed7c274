#pragma once

#include "net/appserver.h"

class Engine;

// Demo data, the same for the same options: companies 1, 2, 7 and 12 with
// their logos, users ADMIN, CLERK1 and CLERK2, the programs linked from the
// window, and for each company employees, contracts, termination reasons,
// concepts, third parties, payroll novelties and projections with details.
// Company 1 carries the counts below; the others a fifth of its employees.
struct DemoOptions
{
    int employees = 40;     // of company 1
    int headers = -1;       // projection headers of company 1; -1: one per active contract of every other employee
    int thirdParties = -1;  // of company 1; -1: half the employees plus 8
    quint64 seed = 20240615;

    // --size N: N employees and proportional amounts.
    static DemoOptions ofSize(int employees);
};

struct DemoCounts
{
    int companies = 0;
    int users = 0;
    int programs = 0;
    int employees = 0;
    int contracts = 0;
    int reasons = 0;
    int concepts = 0;
    int thirdParties = 0;
    int novelties = 0;  // NM_NOVED
    int headers = 0;    // NM_PRDEF
    int projectedNovelties = 0;
    int bonusPeriods = 0;
};

// Fills a database whose schema exists and holds no rows, in one transaction.
DemoCounts FillDemo(Engine &engine, const DemoOptions &options);
DemoCounts FillDemo(const SConnectionParams &params, const DemoOptions &options);

// A small picture in BMP format, different for every seed.
QByteArray DemoLogo(int seed);
