# The suite's longest tests and about how many seconds each takes in the sanitizer build, so that
# CTest starts them first on a machine that has no timings of its own yet (a fresh CI machine):
# otherwise it starts the tests in name order, and a long test that starts last runs alone while
# the other cores stand idle. Only the order depends on these figures; a test missing here is
# simply started among the short ones. Included by the test file of every folder with tests
# (tsr_add_gtest), after that folder's tests are known; names of other folders are passed over.
set(tsr_test_costs
    "DemoCard.EveryFamilysFolderListsItsGroupsAndPlaysPicturesSoundAndSideData" 29
    "ConvertDemoCard.EveryFamilyCopiedAndReEncodedLastsAsLongAsTheRecording" 23
    "PlayArea.AMirroredChannelShowsItsPictureTurnedAndStaysMirroredInTheNextGroup" 17
    "PlayArea.PlayKeysBecomeCommandsWhereverTheFocusIs" 17
    "Playback.OpenPlayAndCloseManyTimesLeavesNothingBehind" 17
    "PlayArea.CommandsDriveTheEngineAndThePanes" 16
    "PlayArea.FourPanesStayInStepWhilePlayingSeekingFastPausedAndStepping" 16
    "ProfileTest.WriterKilledAtAnyMomentLeavesOldOrNewFile" 16
    "PlayArea.StillPicturesAreThePanesPictureAsJpegAndBitmap" 15
    "Convert.ConvertsWithTheProgressReachingTheEnd" 14
    "Playback.FindsTheGroupAndPlaysItsChannelsInStep" 13
    "Playback.PauseHoldsThePicturesAndAStepAdvancesOneFrame" 13
    "PlayArea.TheEndOfTheLastGroupLoopsOrStopsAsTheSettingSays" 13
    "PlayArea.TheWheelZoomsAPanesPictureAboutTheCursorAndADragMovesIt" 13
    "PlayArea.PlayAtTimeChoosesTheGroupWhoseSpanHoldsTheTimeOrTheLastNearOne" 13
    "MainWindow.EveryWindowIsConnectedInTheProgramsMainWindow" 13
    "PlayArea.AGroupOfSixteenChannelsPlaysItsFirstNineInTheNinePanes" 13
    "Playback.CloseWhileAnotherThreadCallsIn" 12
    "BriscaDamage.CutFilesReadEveryWholeChunk" 11
    "PlayArea.OnScreenTextsAppearInThePictureAtTheirPlaces" 11
    "Report.APlayingGroupGoesOnPaperWithItsPicturesDriverSpeedMapAndNotes" 11
    "PlayArea.AOneChannelGroupAfterPaneFourWasShownAloneShowsPaneZero" 11
    "Playback.SoundComesOnlyFromTheSelectedChannel" 11
    "PreviewPage.ButtonsAndEditMoveBetweenPages" 11
    "MapPlay.TheVehicleDrivesItsRecordedRouteAcrossTheMapAndASeekClearsItsTrack" 11
    "MainWindow.TheStillPictureIsThePictureShownAtThePress" 10
    "MainWindow.PlayRequestsPlayTheirGroupAndThePanesShowItsPictures" 9
    "DemoCard.TheEncipheredRecordingDecodesOnlyWithTheKeyBesideThePlugIn" 9
    "BriscaDamage.BrokenLengthsAndOffsetsFailCleanly" 9
    "SideDataFeed.APlayingRecordingFillsTheChartsInTimeOrderAndTheTimelineSeeksIt" 8
    "G726GeneratorTest.FfmpegDecodesEveryRateAndPacking" 8
    "Playback.SideDataArrivesInTimeOrderWithTheRecordedFixes" 8
    "Playback.TheEndOfTheSetIsReportedOnce" 8
    "ConvertDemoCard.ADamagedChannelCutsNeitherTheGroupNorTheConversion" 8
    "PlayArea.DriverAndPlateTextsAppearAtTheirPlaces" 8
    "MapTest.SlowServerDoesNotHoldUpTheUserInterface" 8
    "MainWindow.EveryChosenFolderIsKeptForTheBrowserAndTheRestart" 8
    "PreviewPage.APictureOnceMadeIsShownAgainWithoutOpeningTheGroup" 8
    "Playback.FirstPicturesAndStillPictures" 8
    "OrlixDamage.CutFilesReadWhatIsWhole" 7
    "MainWindow.TheGroupMenuDeletesTheFilesOfTheClickedGroup" 7
    "MainWindow.AFolderWithoutRecordingsIsNamedAndTheFilePageStaysAsItWas" 7
    "MainWindow.AnOpenedRecordingPlaysOnceThePreviewsAreDoneOnTheVideoPage" 7
    "Program.StartsWithACardAndEndsWithStatusZeroWhenItsWindowIsClosed" 7
    "MainWindow.DroppedAndChosenFoldersAreSearchedAndADroppedFilePlays" 7
    "MainWindow.NamesThatAreNotUtf8AreOpenedFromTheCommandLineAndDeletedByTheirBytes" 7
    "Playback.TheEndCallbackClosesTheHandle" 6
    "CUserMgrTest.AddCheckModifyDelete" 6
    "MainWindow.TheFilterAndTheRemovalRefillThePlayArea" 6
)
list(LENGTH tsr_test_costs count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR next "${i} + 1")
    list(GET tsr_test_costs ${i} name)
    list(GET tsr_test_costs ${next} seconds)
    set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
