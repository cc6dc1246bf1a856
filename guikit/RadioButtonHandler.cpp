/*
 * Ties buttons to parameter values in both directions. A click sends the button's value to the
 * parameter and has the manager switch off the rest of the group; a parameter change that matches
 * the value is flagged on whichever thread reports it and carried out later on the message thread.
 */
#include "guikit/RadioButtonHandler.h"

#include <algorithm>

namespace fenwood
{

void RadioButtonManager::addButton(juce::Button* button)
{
    const bool known = std::any_of(buttons.begin(), buttons.end(),
                                   [button](const auto& entry) { return entry.getComponent() == button; });

    if (!known)
        buttons.emplace_back(button);
}

void RadioButtonManager::removeButton(juce::Button* button)
{
    // Entries of destroyed buttons read as null and are swept out along with the one asked for.
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                 [button](const auto& entry)
                                 { return entry == nullptr || entry.getComponent() == button; }),
                  buttons.end());
}

void RadioButtonManager::buttonActivated(juce::Button* button)
{
    const int group = button->getRadioGroupId();

    if (group == 0)
        return;

    // The list holds plain components, so each is cast back to a button; a destroyed one yields
    // null and is skipped.
    for (auto& entry : buttons)
        if (auto* other = dynamic_cast<juce::Button*>(entry.getComponent()))
            if (other != button && other->getRadioGroupId() == group)
                other->setToggleState(false, juce::dontSendNotification);
}

//======================================================================================================
RadioButtonHandler::RadioButtonHandler(juce::Button& b, RadioButtonManager& m) : button(b), manager(m)
{
    manager.addButton(&button);
    button.addListener(this);
}

RadioButtonHandler::~RadioButtonHandler()
{
    // JUCE calls parameter listeners under the parameter's listener lock: once removed, no call is under
    // way, and the switch-on it may have posted is dropped before the handler goes.
    if (parameter != nullptr)
        parameter->removeListener(this);

    cancelPendingUpdate();
    button.removeListener(this);
    manager.removeButton(&button);
}

void RadioButtonHandler::setRadioValue(const juce::var& value, juce::RangedAudioParameter* newParameter)
{
    radioValue = value;
    // A plain number the parameter callback can read from another thread, which the var does not
    // allow. It is set before the listener is added, so the first callback already compares with
    // the new value.
    radioNumber = static_cast<float>(value);

    // Setting the same parameter again keeps the one registration and refreshes just the value and
    // the toggle state.
    if (newParameter != parameter)
    {
        if (parameter != nullptr)
            parameter->removeListener(this);

        parameter = newParameter;
        listenedParameter = newParameter;

        if (parameter != nullptr)
            parameter->addListener(this);
    }

    if (parameter != nullptr)
        button.setToggleState(parameter->convertFrom0to1(parameter->getValue()) ==
                                  static_cast<float>(radioValue),
                              juce::dontSendNotification);
}

void RadioButtonHandler::buttonClicked(juce::Button*)
{
    if (parameter != nullptr)
    {
        // The gesture brackets the change so that a host can record it as one edit. The value is
        // sent normalised: on a linear range of 0 to 4, a button for 2 sends 0.5.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(radioValue)));
        parameter->endChangeGesture();
    }

    manager.buttonActivated(&button);
}

void RadioButtonHandler::parameterValueChanged(int, float newValue)
{
    auto* listened = listenedParameter.load();

    // The new value arrives as 0 to 1 and is converted to the parameter's own range before the
    // exact comparison.
    if (listened == nullptr || listened->convertFrom0to1(newValue) != radioNumber.load())
        return;

    // The flag goes up before the post, so the update finds it set.
    switchOnPending = true;
    triggerAsyncUpdate();
}

void RadioButtonHandler::handleAsyncUpdate()
{
    // Reading and clearing in one step lets several matching changes end in a single switch-on.
    if (switchOnPending.exchange(false))
        button.setToggleState(true, juce::dontSendNotification);
}

} // namespace fenwood
