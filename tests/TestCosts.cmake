# The suite's longest tests and about how many seconds each takes in the sanitizer build, so that
# CTest starts them first on a machine that has no timings of its own yet (a fresh CI machine):
# otherwise it starts the tests in name order, and a long test that starts last runs alone while
# the other cores stand idle. Only the order depends on these figures; a test missing here is
# simply started among the short ones. Included by the test file of every folder with tests
# (tsr_add_gtest), after that folder's tests are known; names of other folders are passed over.
# The figures are a run's CTestCostData.txt (build-san/Testing/Temporary) on two cores, tests of
# five seconds or more, rounded; the black-box and installation tests carry theirs where they are
# added.
set(tsr_test_costs
    "DemoPlay.ASeekIntoTheLastSecondShowsItsPicturesAndPlaysToTheGroupsLastPicture" 60
    "DemoCard.EveryFamilysFolderListsItsGroupsAndPlaysPicturesSoundAndSideData" 30
    "ConvertDemoCard.EveryFamilyCopiedAndReEncodedLastsAsLongAsTheRecording" 21
    "Report.APlayingGroupGoesOnPaperWithItsPicturesDriverSpeedMapAndNotes" 19
    "MainWindow.TheGroupMenuDeletesTheFilesOfTheClickedGroup" 17
    "MainWindow.EveryWindowIsConnectedInTheProgramsMainWindow" 16
    "Convert.ConvertsWithTheProgressReachingTheEnd" 16
    "MainWindow.TheStillPictureIsThePictureShownAtThePress" 16
    "BriscaDamage.RandomByteFlips" 16
    "PlayArea.FourPanesStayInStepWhilePlayingSeekingFastPausedAndStepping" 15
    "MapPlay.TheVehicleDrivesItsRecordedRouteAcrossTheMapAndASeekClearsItsTrack" 15
    "MainWindow.TilesInflatingToAGigabyteHoldNeitherTheMapNorTheExit" 15
    "MapTest.HostileTileFilesCostAboutWhatANormalTileCosts" 15
    "CUserMgrTest.AddCheckModifyDelete" 15
    "ConvertDemoCard.ADamagedChannelCutsNeitherTheGroupNorTheConversion" 14
    "MainWindow.PlayRequestsPlayTheirGroupAndThePanesShowItsPictures" 13
    "PlayArea.CommandsDriveTheEngineAndThePanes" 13
    "MainWindow.AFolderWithoutRecordingsIsNamedAndTheFilePageStaysAsItWas" 13
    "ProfileTest.WriterKilledAtAnyMomentLeavesOldOrNewFile" 13
    "AacAdtsGeneratorTest.FfmpegDecodesEachAdtsFrameTo1024SamplesOfTheTone" 13
    "MainWindow.AnOpenedRecordingPlaysOnceThePreviewsAreDoneOnTheVideoPage" 12
    "TalusTest.CutAtEveryRecordBoundaryAndManyLengths" 12
    "MainWindow.DroppedAndChosenFoldersAreSearchedAndADroppedFilePlays" 12
    "MainWindow.EveryChosenFolderIsKeptForTheBrowserAndTheRestart" 12
    "ConvertJob.StopEndsEarlyWithAReadableFile" 12
    "BriscaRead.SoundOfEachCodecFamilyDecodesToTheTone" 12
    "SideDataFeed.APlayingRecordingFillsTheChartsInTimeOrderAndTheTimelineSeeksIt" 12
    "DemoCard.TheEncipheredRecordingDecodesOnlyWithTheKeyBesideThePlugIn" 11
    "VideoPage.LaysOutTheWindowsFromTheSettings" 11
    "OmbraDamage.ACutRecordingReadsToItsLastWholePicture" 11
    "VideoPage.EscapeLeavesFullScreenOtherKeysGoToTheMainWindow" 10
    "BriscaOpen.EndWithoutIndexIsTheLastVideoFrameWhereverItLies" 10
    "VoiceCodec.G726EveryRateAndPackingMatchesFfmpeg" 10
    "BriscaDamage.BrokenLengthsAndOffsetsFailCleanly" 10
    "Playback.PauseHoldsThePicturesAndAStepAdvancesOneFrame" 10
    "BriscaDamage.CutFilesReadEveryWholeChunk" 10
    "PlayArea.OnScreenTextsAppearInThePictureAtTheirPlaces" 10
    "Curve.APointsWriterOnAnotherThreadDoesNotDisturbDrawing" 10
    "PlayArea.StillPicturesAreThePanesPictureAsJpegAndBitmap" 10
    "PlayArea.AOneChannelGroupAfterPaneFourWasShownAloneShowsPaneZero" 9
    "Playback.OpenPlayAndCloseManyTimesLeavesNothingBehind" 9
    "Playback.FindsTheGroupAndPlaysItsChannelsInStep" 9
    "OrlixDamage.CutFilesReadWhatIsWhole" 9
    "PlayArea.TheEndOfTheLastGroupLoopsOrStopsAsTheSettingSays" 9
    "PreviewPage.TheWorkerStopsPromptlyWhenTheListOrThePageGoes" 9
    "SideDataText.NumbersIgnoreTheUserLocale" 8
    "Playback.SoundComesOnlyFromTheSelectedChannel" 8
    "PreviewPage.CellsReportClicksToThePageAndThePageToTheMainWindow" 8
    "BriscaSeek.WithoutIndexWalksForwardAndFollowsTheBackDistanceChain" 8
    "G711GeneratorTest.FfmpegAndSoxDecodeTheTone" 8
    "PlayArea.AMirroredChannelShowsItsPictureTurnedAndStaysMirroredInTheNextGroup" 8
    "Playback.TheEndOfTheSetIsReportedOnce" 8
    "PlayArea.PlayKeysBecomeCommandsWhereverTheFocusIs" 8
    "TalusTest.LyingLengthFields" 7
    "MapTest.AMapFetchingInflatingTilesLoadsAndEndsAtOnce" 7
    "PlayArea.TheWheelZoomsAPanesPictureAboutTheCursorAndADragMovesIt" 7
    "NyssaGrouping.SameGroupsOnALargeGeneratedFolder" 7
    "NyssaDamage.CutFilesReadWhatIsWhole" 7
    "VideoPage.FillsTheStripFromTheFirstTwoHundredGroups" 7
    "VideoDecoder.PicturesAreBitExactWithFfmpeg" 7
    "PlayArea.PlayAtTimeChoosesTheGroupWhoseSpanHoldsTheTimeOrTheLastNearOne" 7
    "PlayArea.DriverAndPlateTextsAppearAtTheirPlaces" 7
    "PlayArea.AGroupOfSixteenChannelsPlaysItsFirstNineInTheNinePanes" 7
    "BriscaRead.EveryChunkInFileOrderWithAndWithoutIndex" 7
    "FerroTest.RandomByteFlips" 7
    "VideoPage.Screenshots" 7
    "Playback.CloseWhileAnotherThreadCallsIn" 7
    "Program.StartsWithACardAndEndsWithStatusZeroWhenItsWindowIsClosed" 7
    "BriscaOpen.WaveFormatFollowsTheDeviceType" 7
    "CtrlBar.ButtonPressesPostThePlayCommandOnceTheNotifyWindowIsSet" 7
    "MapTest.SlowServerDoesNotHoldUpTheUserInterface" 7
    "MainWindow.NamesThatAreNotUtf8AreOpenedFromTheCommandLineAndDeletedByTheirBytes" 7
    "FilePage.ChildrenTakeTheirPlacesForEverySizeAndSetting" 6
    "Playback.TheEndCallbackClosesTheHandle" 6
    "NyssaDamage.LengthFieldsAtTheirLimits" 6
    "NyssaDamage.RandomByteFlipsNeverBreakTheReader" 6
    "PreviewPage.FirstPageShowsTheFirstPictureOfEachGroup" 6
    "Separation.StopBeforeTheEndAndStartAgain" 6
    "Avilib.CutFilesReadWhatIsWhole" 6
    "ConvertCopy.ReadsBackAsTheSource" 6
    "MainWindow.TheFilterAndTheRemovalRefillThePlayArea" 6
    "Playback.SideDataArrivesInTimeOrderWithTheRecordedFixes" 6
    "FerroTest.SideDataOfTheFirstText" 6
    "MainWindow.AWholeSearchListsTheDaysAndTheFirstDaysGroupsInOrder" 6
    "Playback.ChannelsAndTextsOfAnOpenHandle" 6
    "Playback.OpensOnlyWhatAHandleHolds" 6
    "OrlixDamage.RandomByteFlipsNeverBreakTheReader" 6
    "BriscaRead.VideoDecodesToEveryGeneratedPictureInOrder" 6
    "MainWindow.TheExitQuestionKeepsOrClosesTheWindow" 6
    "TimeTest.LocalFileTimeHonoursDaylightSaving" 6
    "UserDialogs.TheListShowsTheAccountsAndAddsThroughTheEditor" 6
    "MainWindow.TheFindFileDialogListsTheGroupsOfTheChosenRange" 6
    "SideData.APlayingRecordingMovesTheVehicleAlongItsRoute" 6
    "ConvertMosaic.APictureThatGrowsStaysInItsCell" 5
    "PreviewPage.ALockedGroupIsMarkedWithoutAskingAndABrokenOneKeepsItsTexts" 5
    "OrlixDamage.LengthFieldsAtTheirLimits" 5
    "PreviewPage.APictureFindsItsGroupWhenTheListMovedUnderTheWorker" 5
    "TalusTest.SearchGroupsWholeDataFiles" 5
    "FilePage.HourSegmentsFromClicks" 5
    "TimeTest.EventsSignalAndReset" 5
    "UserDialogs.ModifyKeepsTheNameAndReplacesThePassword" 5
    "Corvaneer.CaptureOfBothKindsWritesAJpegAndABmpFromOneBaseName" 5
    "MainWindow.TheFileListListsThePlayListAndPlaysADoubleClickedRow" 5
    "JpegStill.DecodesBackToThePicture" 5
    "ProgramFilesTest.TheGeneratorRefusesAFaultyTable" 5
    "Playback.ReadingAllSideDataDeliversEachMomentOnce" 5
    "IoTest.KnownMaskDrawsPulsesInItsRows" 5
    "FerroTest.LyingFrameFields" 5
    "OmbraDamage.FlippedBytesNeverCrashOrHang" 5
    "Report.LongNotesFlowOntoAThirdPageAndSevenPicturesLeaveTwoBlackCells" 5
    "PreviewPage.ButtonsAndEditMoveBetweenPages" 5
    "Report.TheVehicleShowsAsTheReportOpensAndTheMapsNoteStaysOffPaper" 5
    "RunToolTest.ReportsExitCodeAndOutput" 5
)
list(LENGTH tsr_test_costs count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR next "${i} + 1")
    list(GET tsr_test_costs ${i} name)
    list(GET tsr_test_costs ${next} seconds)
    set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
