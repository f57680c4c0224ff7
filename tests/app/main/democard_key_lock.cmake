# The demo card tests that put the recorders' key, or something in its place, beside the plug-in
# of their engine folder take turns: each needs the key file as it made it.
set_tests_properties(
    "DemoCard.TheEncipheredRecordingDecodesOnlyWithTheKeyBesideThePlugIn"
    "DemoCard.AKeyFileThatIsAPipeRefusesTheEncipheredRecordingAtOnce"
    PROPERTIES RESOURCE_LOCK democard_key)
