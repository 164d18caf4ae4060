#pragma once

namespace tavesk::framework
{
/** Colour ids the program adds to the framework's buttons. They sit in the unused slots right
    after the framework's own ids of the same class, so a look-and-feel's colour table holds both. */
namespace TextButtonColours
{
enum : int
{
    buttonOverColourId = 0x1000104,
    buttonDisabledColourId = 0x1000105,
    buttonStandbyColourId = 0x1000106,
    textColourOverId = 0x1000107,
    textColourDisabledId = 0x1000108,
    textColourStandbyId = 0x1000109
};
} // namespace TextButtonColours

namespace DrawableButtonColours
{
enum : int
{
    textColourOverId = 0x1004014,
    backgroundOverColourId = 0x1004015
};
} // namespace DrawableButtonColours
} // namespace tavesk::framework

namespace tavesk::framework
{
/** The title-bar background of a document window, which the framework's document window lacks;
    the id follows its text colour id. */
namespace DocumentWindowColours
{
enum : int
{
    titleBarColourId = 0x1005702
};
} // namespace DocumentWindowColours
} // namespace tavesk::framework

namespace tavesk::framework
{
/** The text colour of a bubble, which the framework's bubble lacks; the id follows its outline
    colour id. */
namespace BubbleColours
{
enum : int
{
    textColourId = 0x1000af2
};
} // namespace BubbleColours
} // namespace tavesk::framework
