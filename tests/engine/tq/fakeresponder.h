#pragma once

// A responder that records the request it pulls and hands out canned blocks.

#include "engine/tq/requester.h"
#include "engine/tq/responder.h"

#include <QByteArray>
#include <QList>

#include <functional>

class FakeResponder : public TQ::Responder
{
public:
    bool beginRequest(TQ::Requester &requester) override
    {
        ++begun;
        requestBlocks.clear();
        for (TQ::BlockRef block = requester.readRequest(); block.size > 0; block = requester.readRequest())
            requestBlocks << QByteArray(block.data, block.size);
        return accept;
    }
    void completeRequest() override { ++completed; }
    TQ::BlockRef readResponse() override
    {
        ++reads;
        if (generate) {
            current = generate(reads);
        } else {
            if (next >= blocks.size())
                return {};
            current = blocks.at(next++);
        }
        return {current.constData(), current.size()};
    }

    QByteArray request() const { return requestBlocks.join(); }

    bool accept = true;
    QList<QByteArray> blocks;
    // When set, gives the n-th block (counted from 1) instead of blocks.
    std::function<QByteArray(int)> generate;
    QList<QByteArray> requestBlocks;
    int begun = 0;
    int completed = 0;
    int reads = 0;

private:
    qsizetype next = 0;
    QByteArray current;
};
