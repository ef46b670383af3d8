
 ------------------------------------------------------------------------
 CORRECTION PARAMETERS FOR THE STANDARD ERROR OF REFLECTION INTENSITIES

 The variance v0(I) of the intensity I obtained from counting statistics
 is replaced by v(I)=a*(v0(I)+b*I^2). The model parameters a, b are chosen
 to minimize the discrepancies between v(I) and the variance estimated
 from sample statistics of symmetry related reflections.

     a        b
  1.249E-01  9.900E-04


 ------------------------------------------------------------------------
 SUMMARY OF DATA REDUCTION

 RESLIM   = high resolution limit of each shell (Angstrom)
 OBSERVED = number of observed snapshot reflections
 UNIQUE   = number of observed, different centric + acentric reflections
            Friedel pairs are counted only once.
 POSSIBLE = number of possible UNIQUE reflections
 COMPLETE = completeness of data, 100*UNIQUE/POSSIBLE
 I/SIGMA  = mean of intensity/Sigma of UNIQUE reflections
            after merging symmetry-related observations and
            correction of the initial standard deviation.
 CHI-test = consistency index between independent measurements
            of intensities of the same reflection with their
            errors modified by the a,b correction above. For
            perfect agreement, CHI-test=1 in each resolution
            shell. Values <1 indicate that the intensity errors
            are overestimated; underestimated errors for >1.
            The column NFREE gives the number of pairs.
 Rmrgd-F  = quality of amplitudes (F) of this data set
 CC(1/2)  = percentage of correlation between intensities from
            random half-datasets. Correlation significant at
            the 0.1% level is marked by an asterisk.
 NFREE    = number of degrees of freedom in calculating CC(1/2)
 Pano,    = The signs of two Bijvoet intensity differences of  
 N-         statistically independent observations of the same 
 N+         unique reflection are compared. For reflections in 
            each resolution shell N+ denotes the number of     
            times both Bijvoet differences have the same sign. 
            N- is the number of times opposite signs are       
            encountered. For testing the hypothesis that no    
            anomalous effects are present, the standard score  
            Pano = [(N+) - (N-)]/sqrt[(N+) + (N-)] is computed.
            In case of  Pano>2  the hypothesis is rejected at 
            a 5% significance level of significance and marked 
            by an asterisk.

  RESLIM  OBSERVED  UNIQUE  POSSIBLE COMPLETE  I/SIGMA  CHI-test Rmrgd-F  CC(1/2)   NFREE    Pano     N-    N+
   12.782      104      33       33    100.0    116.6      0.783     0.5    99.9*      41    0.63      4     6
   10.132      108      38       38    100.0     99.4      0.833     0.5    99.9*      26   -1.34      4     1
    8.651      146      50       50    100.0    106.8      0.799     0.5    99.9*      52    0.77      6     9
    7.674      174      53       53    100.0    112.0      0.856     0.6    99.9*      67    0.00     11    11
    6.967      166      57       57    100.0    100.8      0.934     0.6    99.9*      49   -0.26      8     7
    6.425      160      59       59    100.0     99.7      0.943     0.6    99.9*      46    0.28      6     7
    5.993      214      65       65    100.0    107.1      0.911     0.6    99.9*      80    1.62     11    20
    5.638      197      66       69     95.7    104.7      0.897     0.6    99.9*      72    0.19     13    14
    5.339      158      54       75     72.0     97.6      0.958     0.6    99.9*      44    0.24      8     9
    5.083      122      46       71     64.8     95.2      1.014     0.6    99.9*      32    0.90      4     7
    4.861      110      35       77     45.5    103.4      0.904     0.6    99.9*      40   -0.24      9     8
    4.665      122      35       86     40.7    108.4      1.118     0.8    99.8*      55    0.39     12    14
    4.492       80      26       82     31.7     98.8      0.982     0.7    99.8*      25   -0.30      6     5
    4.336       44      18       87     20.7     90.8      0.981     0.6    99.7*       9   -1.00      3     1
    4.196       28      13       93     14.0     81.0      0.631     0.5     0.0        1    0.00      0     0
    4.068       38      10       96     10.4    109.7      1.032     0.7    99.9*      18    0.33      4     5
    3.951       16       4       90      4.4    112.6      1.514     1.2    99.5*       8    0.00      2     2
    3.844       12       3       97      3.1    112.3      1.493     1.0    99.9*       6   -0.58      2     1
    3.745        6       3      103      2.9     78.5      0.000   -99.9     0.0        0    0.00      0     0
    3.654        0       0      105      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.569        2       1      102      1.0     80.5      0.000   -99.9     0.0        0    0.00      0     0
    3.489        0       0      112      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.415        0       0      105      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.345        0       0      104      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.279        0       0      123      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.217        0       0      113      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.158        0       0      114      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.103        0       0      122      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.050        0       0      118      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0
    3.000        0       0      129      0.0      0.0      0.000   -99.9     0.0        0    0.00      0     0

   REFLECTIONS OF TYPE H,0,0  0,K,0  0,0,L    * = absence expected
   ---------------------------------------------------------------

 SIGNAL    = INTENSITY/SIGMA estimated from all snapshot contributions
 INTENSITY = observed from the snapshots
 FRACTION  = INTENSITY relative to mean intensity in resolution shell

      H    K    L    SIGNAL  INTENSITY  FRACTION

 *    0    0    3    118.80  7.020E+03     0.945
      0    0    4    121.46  1.065E+04     1.433
 *    0    0    5    121.62  5.978E+03     0.818
      0    0    6    123.54  9.356E+03     1.376
 *    0    0    7    115.87  4.964E+03     0.696
      0    0    8    119.70  7.994E+03     1.311
 *    0    0    9    118.56  3.786E+03     0.562
      0    0   10    122.17  6.670E+03     1.136
 *    0    3    0    121.57  1.081E+04     1.455
      0    4    0    114.53  4.470E+03     0.612
 *    0    5    0    122.11  6.556E+03     0.965
      0    6    0    123.07  8.260E+03     1.159
 *    0    7    0    121.01  9.820E+03     1.611
      0    8    0    114.07  4.295E+03     0.732
      2    0    0    121.87  6.257E+03     0.842
 *    3    0    0    121.77  1.129E+04     1.520
      4    0    0    119.61  7.904E+03     1.163
 *    5    0    0    120.22  4.749E+03     0.666
      6    0    0    123.40  8.951E+03     1.328

 ------------------------------------------------------------------------
 Putting Data to approx. absolute scale (WILSON plot)

 Data is divided into resolution shells and a WILSON line 
 A - B*SS/2 is fitted to log<I>.
 Result: A=   9.460 B=  30.450 CORRELATION=  0.26
 Reflection intensities are multiplied by VOLUME*exp(-A)
 The unit cell volume is in Angstrom^3

    #     = number of reflections in resolution shell
   RES    = high resolution limit (Angstrom) of shell
   SS     = mean of [2*sin(THETA)/LAMBDA]^2 in shell
   <I>    = mean reflection intensity in shell
   BO     = (A - log<I>)/(SS/2)

      #      RES      SS        <I>       log(<I>)       BO
      33    12.782   0.004  7.4292E+03       8.913     253.9
      38    10.132   0.008  7.3087E+03       8.897     142.1
      50     8.651   0.012  6.7974E+03       8.824     110.1
      53     7.674   0.015  7.1277E+03       8.872      77.6
      57     6.967   0.019  6.0960E+03       8.715      79.3
      59     6.425   0.022  6.7407E+03       8.816      57.5
      65     5.993   0.026  5.8696E+03       8.678      60.1
      66     5.638   0.030  1.5211E+06      14.235    -322.0
      54     5.339   0.033  5.7476E+03       8.657      48.3
      46     5.083   0.037  5.3444E+03       8.584      47.5
      35     4.861   0.041  5.6610E+03       8.641      40.4
      35     4.665   0.044  4.9423E+03       8.506      43.3
      26     4.492   0.048  4.9661E+03       8.510      39.8
      18     4.336   0.051  5.4505E+03       8.603      33.4
      13     4.196   0.055  4.0681E+03       8.311      41.8
      10     4.068   0.059  4.3709E+03       8.383      36.8
       4     3.951   0.062  3.9335E+03       8.277      38.0
       3     3.844   0.066  4.3050E+03       8.368      33.2
       3     3.745   0.069  3.8170E+03       8.247      34.9
       0     3.654   0.073  0.0000E+00    -999.999   -1000.0
       1     3.569   0.077  4.1484E+03       8.330      29.5
       0     3.489   0.080  0.0000E+00    -999.999   -1000.0
       0     3.415   0.084  0.0000E+00    -999.999   -1000.0
       0     3.345   0.088  0.0000E+00    -999.999   -1000.0
       0     3.279   0.091  0.0000E+00    -999.999   -1000.0
       0     3.217   0.095  0.0000E+00    -999.999   -1000.0
       0     3.158   0.098  0.0000E+00    -999.999   -1000.0
       0     3.103   0.102  0.0000E+00    -999.999   -1000.0
       0     3.050   0.106  0.0000E+00    -999.999   -1000.0
       0     3.000   0.109  0.0000E+00    -999.999   -1000.0
 Reflection intensities on output file are multiplied by 0.934520E+01

 ------------------------------------------------------------------------
    1835 REFLECTION RECORDS SAVED ON FILE  merged.hkl
 For each unique reflection and its Friedel mate (if available) mean
 intensities and sigmas from two equally-sized groups of randomly
 selected snapshots are provided (at most 4 lines/unique reflection).
       1 ALIEN REFLECTIONS WITH A Z-SCORE ABOVE LIMIT  (REJECT_ALIEN=  20.0)
 are marked invalid in the output file by a negative sign
 attached to the standard error of intensity.

